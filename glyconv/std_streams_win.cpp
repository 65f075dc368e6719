// A console takes and gives UTF-16 through the console functions; bytes
// written to it with WriteFile would be read in its code page (437 on a US
// system), and ReadFile would hand over what is typed in the OEM code page.
// Pipes and files carry UTF-8.
#include "std_streams.h"

#include <windows.h>

#include "win/is_console.h"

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

} // namespace

struct standard_streams::parts {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    text_out out{GetStdHandle(STD_OUTPUT_HANDLE), 1 << 18};
    text_out err{GetStdHandle(STD_ERROR_HANDLE), 4096};
};

standard_streams::standard_streams() : parts_(new parts) {}
standard_streams::~standard_streams() = default;

outcome standard_streams::convert_input(direction d) {
    if (win::is_console(parts_->in)) {
        console_source in(parts_->in);
        return convert_stream(d, in, *parts_->out.chosen);
    }
    handle_source in(parts_->in);
    return convert_stream(d, in, *parts_->out.chosen);
}

unit_sink& standard_streams::out() {
    return *parts_->out.chosen;
}

unit_sink& standard_streams::err() {
    return *parts_->err.chosen;
}

} // namespace glyconv
