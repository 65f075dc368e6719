// A console takes and gives UTF-16 through the console functions; bytes
// written to it with WriteFile would be read in its code page (437 on a US
// system), and ReadFile would hand over what is typed in the OEM code page.
// Pipes and files carry UTF-8.
#include "std_streams.h"

#include "utf8.h"
#include "win/is_console.h"
#include "win/unique.h"

#include <windows.h>

#include <new>
#include <string>
#include <utility>

namespace glyconv {
namespace {

// Older consoles refuse long calls for want of buffer space (a heap of
// 64 KiB shared by all their clients), so they get small pieces.
constexpr DWORD console_piece = 4096;

class handle_source final : public byte_source {
  public:
    explicit handle_source(HANDLE h) : h_(h) {}
    std::ptrdiff_t read(char* p, std::size_t n) override {
        DWORD got;
        if (!ReadFile(h_, p, static_cast<DWORD>(n < (1u << 30) ? n : 1u << 30), &got, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        return static_cast<std::ptrdiff_t>(got);
    }

  private:
    HANDLE h_;
};

// Ctrl+Z ends console input, as it does for every console program.
class console_source final : public unit_source {
  public:
    explicit console_source(HANDLE h) : h_(h) {}
    std::ptrdiff_t read(char16_t* p, std::size_t n) override {
        if (ended_)
            return 0;
        DWORD got;
        if (!ReadConsoleW(h_, p, n < console_piece ? static_cast<DWORD>(n) : console_piece, &got,
                          nullptr))
            return -1;
        for (DWORD i = 0; i < got; ++i)
            if (p[i] == 0x1A) {
                ended_ = true;
                return static_cast<std::ptrdiff_t>(i);
            }
        return static_cast<std::ptrdiff_t>(got);
    }

  private:
    HANDLE h_;
    bool ended_ = false;
};

// Writes p[0, n) through write_piece(p, count, &written), in pieces of at
// most `most`, none of them ending between the halves of a pair.
template <typename Unit, typename WritePiece>
bool write_all(const Unit* p, std::size_t n, DWORD most, WritePiece write_piece) {
    while (n) {
        DWORD piece = n < most ? static_cast<DWORD>(n) : most;
        if constexpr (sizeof(Unit) == 2)
            if (piece < n && p[piece - 1] >= 0xD800 && p[piece - 1] <= 0xDBFF)
                --piece;
        DWORD put;
        if (!write_piece(p, piece, &put) || !put)
            return false;
        p += put;
        n -= put;
    }
    return true;
}

class handle_sink final : public byte_sink {
  public:
    explicit handle_sink(HANDLE h) : h_(h) {}
    bool write(const char* p, std::size_t n) override {
        return write_all(p, n, 1u << 30, [this](const char* q, DWORD k, DWORD* put) {
            return WriteFile(h_, q, k, put, nullptr) != 0;
        });
    }

  private:
    HANDLE h_;
};

class console_sink final : public unit_sink {
  public:
    explicit console_sink(HANDLE h) : h_(h) {}
    bool write(const char16_t* p, std::size_t n) override {
        return write_all(p, n, console_piece, [this](const char16_t* q, DWORD k, DWORD* put) {
            return WriteConsoleW(h_, q, k, put, nullptr) != 0;
        });
    }

  private:
    HANDLE h_;
};

// One standard output stream: the console's way when it is one.
struct text_out {
    text_out(HANDLE h, std::size_t buffer)
        : console(h), bytes(h), utf8(bytes, buffer),
          chosen(win::is_console(h) ? static_cast<unit_sink*>(&console) : &utf8) {}
    console_sink console;
    handle_sink bytes;
    utf8_sink utf8;
    unit_sink* chosen;
};

// The system's words for an error, in UTF-8, with its number.
std::string system_message(DWORD error) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words;
    if (n && text) {
        while (n && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' ||
                     text[n - 1] == L'.'))
            --n;
        words.resize(max_utf8_length(n));
        words.resize(encode_utf8(reinterpret_cast<const char16_t*>(text), n, &words[0]));
        words += ' ';
    }
    if (text)
        LocalFree(text);
    return words + "(error " + std::to_string(error) + ")";
}

class win_input final : public input_file {
  public:
    explicit win_input(win::unique_hfile h) : h_(std::move(h)), source_(h_.get()) {}
    byte_source& source() override { return source_; }

  private:
    win::unique_hfile h_;
    handle_source source_;
};

class win_output final : public output_file {
  public:
    win_output(std::wstring target, std::wstring temp, std::string shown, win::unique_hfile h)
        : target_(std::move(target)), temp_(std::move(temp)), shown_(std::move(shown)),
          h_(std::move(h)), bytes_(h_.get()), text_(bytes_) {}
    ~win_output() override {
        h_.reset();
        if (!committed_)
            DeleteFileW(temp_.c_str());
    }
    unit_sink& sink() override { return text_; }
    bool commit(std::string& why) override {
        // On disk before the name moves, so that a crash leaves the old file
        // or the whole new one, never a part.
        if (!FlushFileBuffers(h_.get())) {
            why = "cannot write " + shown_ + ": " + system_message(GetLastError());
            return false;
        }
        h_.reset();
        if (!MoveFileExW(temp_.c_str(), target_.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            why = "cannot replace " + shown_ + ": " + system_message(GetLastError());
            return false;
        }
        committed_ = true;
        return true;
    }

  private:
    std::wstring target_, temp_;
    std::string shown_;
    win::unique_hfile h_;
    handle_sink bytes_;
    utf8_sink text_;
    bool committed_ = false;
};

} // namespace

std::unique_ptr<input_file> open_input(const wchar_t* name, std::string& why) {
    win::unique_hfile h(CreateFileW(name, GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) {
        why = system_message(GetLastError());
        return nullptr;
    }
    std::unique_ptr<input_file> file(new (std::nothrow) win_input(std::move(h)));
    if (!file)
        why = "out of memory";
    return file;
}

std::unique_ptr<output_file> create_output(const wchar_t* name, const std::string& shown,
                                           std::string& why) {
    const std::wstring target = name;
    DWORD attributes = GetFileAttributesW(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "cannot write " + shown + ": it is a folder";
        return nullptr;
    }
    // A name of our own in the same folder, so that the move stays on one
    // volume; CREATE_NEW never takes over a file that is there already.
    std::wstring temp;
    win::unique_hfile h;
    DWORD error = ERROR_FILE_EXISTS;
    for (int n = 0; !h && error == ERROR_FILE_EXISTS && n < 100; ++n) {
        const std::string tail =
            ".glyconv-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
        temp = target + std::wstring(tail.begin(), tail.end());
        h.reset(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h)
            error = GetLastError();
    }
    if (!h) {
        why = "cannot create a file beside " + shown + ": " + system_message(error);
        return nullptr;
    }
    std::unique_ptr<output_file> file(new (std::nothrow)
                                          win_output(target, temp, shown, std::move(h)));
    if (!file) {
        DeleteFileW(temp.c_str());
        why = "out of memory";
    }
    return file;
}

struct standard_streams::parts {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    text_out out{GetStdHandle(STD_OUTPUT_HANDLE), 1 << 18};
    text_out err{GetStdHandle(STD_ERROR_HANDLE), 4096};
};

standard_streams::standard_streams() : parts_(new parts) {}
standard_streams::~standard_streams() = default;

outcome standard_streams::convert_input(direction d, unit_sink& to) {
    if (win::is_console(parts_->in)) {
        console_source in(parts_->in);
        return convert_stream(d, in, to);
    }
    handle_source in(parts_->in);
    return convert_stream(d, in, to);
}

unit_sink& standard_streams::out() {
    return *parts_->out.chosen;
}

unit_sink& standard_streams::err() {
    return *parts_->err.chosen;
}

} // namespace glyconv
