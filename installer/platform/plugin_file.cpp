#include "plugin_file.h"

#include "resource_ids.h"
#include "version_resource.h"
#include "win/same_path.h"
#include "win/unique.h"

#include <cstring>

namespace {

// A resource of a module read as bytes, found through its resource
// directory as the loader would find it, without loading anything: every
// offset is checked against the bytes, which come from a file that anyone
// may have written.
class module_bytes {
  public:
    module_bytes(const BYTE* data, size_t size) : data_(data), size_(size) { read_headers(); }

    // The first language's data of the resource type/name; type or name is
    // a number when its text is null.
    bool find(const wchar_t* type_text, WORD type_id, WORD name_id, const BYTE*& out,
              DWORD& length) const {
        if (!resources_)
            return false;
        DWORD dir = 0;
        if (!entry(0, type_text, type_id, dir) || !entry(dir, nullptr, name_id, dir))
            return false;
        // The first language, whatever it is, as FindResource takes it.
        DWORD leaf = 0;
        if (!first_entry(dir, leaf))
            return false;
        if (leaf & 0x80000000u)
            return false;
        const BYTE* data_entry = at(leaf, 16);
        if (!data_entry)
            return false;
        DWORD rva = 0;
        std::memcpy(&rva, data_entry, 4);
        std::memcpy(&length, data_entry + 4, 4);
        const size_t offset = file_offset(rva);
        if (offset == 0 || offset > size_ || length > size_ - offset)
            return false;
        out = data_ + offset;
        return true;
    }

  private:
    const BYTE* data_;
    size_t size_;
    const BYTE* sections_ = nullptr;
    WORD section_count_ = 0;
    DWORD resources_rva_ = 0;
    size_t resources_ = 0; // the directory's offset in the bytes

    template <typename T> bool read(size_t offset, T& value) const {
        if (offset > size_ || sizeof value > size_ - offset)
            return false;
        std::memcpy(&value, data_ + offset, sizeof value);
        return true;
    }

    void read_headers() {
        IMAGE_DOS_HEADER dos;
        DWORD signature = 0;
        IMAGE_FILE_HEADER header;
        if (!read(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
            !read(dos.e_lfanew, signature) || signature != IMAGE_NT_SIGNATURE ||
            !read(dos.e_lfanew + 4, header))
            return;
        const size_t optional = static_cast<size_t>(dos.e_lfanew) + 4 + sizeof header;
        WORD magic = 0;
        if (!read(optional, magic))
            return;
        // The data directories' place differs between 32- and 64-bit modules.
        size_t directories = 0;
        if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
            directories = optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
        else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            directories = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
        else
            return;
        IMAGE_DATA_DIRECTORY resource_dir;
        if (!read(directories + IMAGE_DIRECTORY_ENTRY_RESOURCE * sizeof resource_dir,
                  resource_dir) ||
            resource_dir.VirtualAddress == 0)
            return;
        const size_t section_table = optional + header.SizeOfOptionalHeader;
        if (section_table > size_ ||
            header.NumberOfSections > (size_ - section_table) / sizeof(IMAGE_SECTION_HEADER))
            return;
        sections_ = data_ + section_table;
        section_count_ = header.NumberOfSections;
        resources_rva_ = resource_dir.VirtualAddress;
        resources_ = file_offset(resources_rva_);
    }

    // The file offset of an address of the loaded image; 0 when no section
    // holds it.
    size_t file_offset(DWORD rva) const {
        for (WORD i = 0; i < section_count_; ++i) {
            IMAGE_SECTION_HEADER s;
            std::memcpy(&s, sections_ + i * sizeof s, sizeof s);
            const DWORD span = s.SizeOfRawData > s.Misc.VirtualSize && s.Misc.VirtualSize
                                   ? s.Misc.VirtualSize
                                   : s.SizeOfRawData;
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < span)
                return s.PointerToRawData + (rva - s.VirtualAddress);
        }
        return 0;
    }

    // length bytes at an offset into the resource directory.
    const BYTE* at(DWORD offset, size_t length) const {
        const size_t where = resources_ + offset;
        if (where < resources_ || where > size_ || length > size_ - where)
            return nullptr;
        return data_ + where;
    }

    // The entry of directory dir (an offset into the resources) that names
    // text (case-insensitively, as FindResource compares) or id; out is what
    // it points to.
    bool entry(DWORD dir, const wchar_t* text, WORD id, DWORD& out) const {
        const BYTE* header = at(dir, sizeof(IMAGE_RESOURCE_DIRECTORY));
        if (!header)
            return false;
        IMAGE_RESOURCE_DIRECTORY d;
        std::memcpy(&d, header, sizeof d);
        const DWORD count = DWORD(d.NumberOfNamedEntries) + d.NumberOfIdEntries;
        for (DWORD i = 0; i < count; ++i) {
            const BYTE* e = at(dir + sizeof d + i * 8, 8);
            if (!e)
                return false;
            DWORD name = 0, target = 0;
            std::memcpy(&name, e, 4);
            std::memcpy(&target, e + 4, 4);
            const bool named = name & 0x80000000u;
            bool match = false;
            if (text && named) {
                const BYTE* s = at(name & 0x7FFFFFFFu, 2);
                WORD length = 0;
                if (s)
                    std::memcpy(&length, s, 2);
                const BYTE* chars = s ? at((name & 0x7FFFFFFFu) + 2, length * 2u) : nullptr;
                if (chars) {
                    std::wstring found(length, L'\0');
                    std::memcpy(&found[0], chars, length * 2u);
                    match = win::same_path(found, text);
                }
            } else if (!text && !named) {
                match = (name & 0xFFFF) == id;
            }
            if (match) {
                if (!(target & 0x80000000u))
                    return false; // a leaf where a directory belongs
                out = target & 0x7FFFFFFFu;
                return true;
            }
        }
        return false;
    }

    bool first_entry(DWORD dir, DWORD& out) const {
        const BYTE* header = at(dir, sizeof(IMAGE_RESOURCE_DIRECTORY));
        if (!header)
            return false;
        IMAGE_RESOURCE_DIRECTORY d;
        std::memcpy(&d, header, sizeof d);
        if (DWORD(d.NumberOfNamedEntries) + d.NumberOfIdEntries == 0)
            return false;
        const BYTE* e = at(dir + sizeof d, 8);
        if (!e)
            return false;
        std::memcpy(&out, e + 4, 4);
        return true;
    }
};

// The version API lives in version.dll, which is no KnownDLL: imported, it
// would be loaded from the folder the installer was started from. Taken from
// the system directory by its full path, it cannot be.
struct version_api {
    using query_fn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    win::unique_hmodule module;
    query_fn query = nullptr;

    version_api() {
        wchar_t dir[MAX_PATH];
        const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return;
        module.reset(LoadLibraryW((std::wstring(dir) + L"\\version.dll").c_str()));
        if (module)
            query = reinterpret_cast<query_fn>(
                reinterpret_cast<void*>(GetProcAddress(module.get(), "VerQueryValueW")));
    }
};

// The module's VS_VERSION_INFO, copied out of the bytes: VerQueryValueW
// reads a block in memory of its own, aligned as a loaded resource is.
bool version_block(const BYTE* data, size_t size, std::vector<DWORD>& block) {
    const BYTE* found = nullptr;
    DWORD length = 0;
    if (!module_bytes(data, size).find(nullptr, 16 /* RT_VERSION */, 1, found, length) ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    // Room after the block too: VerQueryValueW may write beyond it.
    block.assign((length + 3) / 4 * 2 + 4, 0);
    std::memcpy(block.data(), found, length);
    return true;
}

// Every release of the plug-in names itself so in its version resource.
bool has_our_version(const BYTE* data, size_t size) {
    std::vector<DWORD> block;
    if (!version_block(data, size, block))
        return false;
    version_api api;
    if (!api.query)
        return false;
    struct translation {
        WORD language, code_page;
    };
    translation* table = nullptr;
    UINT table_bytes = 0;
    if (!api.query(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&table),
                   &table_bytes) ||
        !table)
        return false;
    const wchar_t* const want[][2] = {{L"CompanyName", L"Zarvik"},
                                      {L"ProductName", L"GlyPhane"},
                                      {L"OriginalFilename", L"glyZarvik.dll"}};
    for (UINT i = 0; i < table_bytes / sizeof(translation); ++i) {
        wchar_t block_name[9];
        wsprintfW(block_name, L"%04x%04x", table[i].language, table[i].code_page);
        bool all = true;
        for (const auto& entry : want) {
            const std::wstring key =
                std::wstring(L"\\StringFileInfo\\") + block_name + L"\\" + entry[0];
            wchar_t* text = nullptr;
            UINT length = 0;
            if (!api.query(block.data(), key.c_str(), reinterpret_cast<void**>(&text), &length) ||
                !text || length == 0 || !win::same_path(text, entry[1])) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

bool is_plugin(const BYTE* data, size_t size, const payload& bytes) {
    if (size == bytes.size && (size == 0 || std::memcmp(data, bytes.data, size) == 0))
        return true;
    return has_our_version(data, size);
}

} // namespace

bool is_our_plugin(const BYTE* data, size_t size, const payload& bytes) {
    return size != 0 && is_plugin(data, size, bytes);
}

bool is_our_installer(const BYTE* data, size_t size, const payload& bytes) {
    const BYTE* inside = nullptr;
    DWORD length = 0;
    return module_bytes(data, size).find(L"CUSTOM", 0, IDR_PAYLOAD, inside, length) && length > 0 &&
           is_plugin(inside, length, bytes);
}

std::wstring plugin_version(const payload& bytes) {
    std::vector<DWORD> block;
    if (!version_block(static_cast<const BYTE*>(bytes.data), bytes.size, block))
        return L"";
    return block_version(reinterpret_cast<const BYTE*>(block.data()), block.size() * 4);
}
