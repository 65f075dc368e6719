#include "version_resource.h"

#include "win/unique.h"

std::wstring module_version(HMODULE module) {
    // VS_VERSION_INFO (1) of RT_VERSION (16); the headers give both as narrow.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const BYTE* block = static_cast<const BYTE*>(loaded ? LockResource(loaded) : nullptr);
    return block ? block_version(block, SizeofResource(module, found)) : L"";
}

std::wstring block_version(const BYTE* block, size_t size) {
    // WORD length, WORD value length, WORD type, L"VS_VERSION_INFO" with its
    // terminator, padding to 32 bits, then the fixed part.
    const size_t fixed_at = (6 + sizeof L"VS_VERSION_INFO" + 3) & ~size_t(3);
    if (!block || size < fixed_at + sizeof(VS_FIXEDFILEINFO))
        return L"";
    VS_FIXEDFILEINFO fixed;
    CopyMemory(&fixed, block + fixed_at, sizeof fixed);
    if (fixed.dwSignature != 0xFEEF04BD)
        return L"";
    return std::to_wstring(HIWORD(fixed.dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(fixed.dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(fixed.dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(fixed.dwFileVersionLS));
}

std::wstring file_version(const std::wstring& path) {
    win::unique_hmodule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    return module ? module_version(module.get()) : L"";
}
