// A console takes and gives UTF-16 through the console functions; bytes
// written to it with WriteFile would be read in its code page (437 on a US
// system), and ReadFile would hand over what is typed in the OEM code page.
// Pipes and files carry UTF-8.
#include "std_streams.h"

#include "utf8.h"
#include "win/delete_disposition.h"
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

std::string system_message(DWORD error);

class handle_source final : public byte_source {
  public:
    explicit handle_source(HANDLE h) : h_(h) {}
    std::ptrdiff_t read(char* p, std::size_t n) override {
        DWORD got;
        if (!ReadFile(h_, p, static_cast<DWORD>(n < (1u << 30) ? n : 1u << 30), &got, nullptr)) {
            error_ = GetLastError();
            return error_ == ERROR_BROKEN_PIPE ? 0 : -1;
        }
        return static_cast<std::ptrdiff_t>(got);
    }
    std::string why() const override { return system_message(error_); }

  private:
    HANDLE h_;
    DWORD error_ = ERROR_SUCCESS;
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
                          nullptr)) {
            error_ = GetLastError();
            return -1;
        }
        for (DWORD i = 0; i < got; ++i)
            if (p[i] == 0x1A) {
                ended_ = true;
                return static_cast<std::ptrdiff_t>(i);
            }
        return static_cast<std::ptrdiff_t>(got);
    }

    std::string why() const override { return system_message(error_); }

  private:
    HANDLE h_;
    bool ended_ = false;
    DWORD error_ = ERROR_SUCCESS;
};

// Writes p[0, n) through write_piece(p, count, &written), in pieces of at
// most `most`, none of them ending between the halves of a pair; the
// error in `error` when it fails.
template <typename Unit, typename WritePiece>
bool write_all(const Unit* p, std::size_t n, DWORD most, DWORD& error, WritePiece write_piece) {
    while (n) {
        DWORD piece = n < most ? static_cast<DWORD>(n) : most;
        if constexpr (sizeof(Unit) == 2)
            if (piece < n && p[piece - 1] >= 0xD800 && p[piece - 1] <= 0xDBFF)
                --piece;
        DWORD put;
        if (!write_piece(p, piece, &put)) {
            error = GetLastError();
            return false;
        }
        // Nothing taken of something: a full disk's way of saying so.
        if (!put) {
            error = ERROR_DISK_FULL;
            return false;
        }
        p += put;
        n -= put;
    }
    return true;
}

class handle_sink final : public byte_sink {
  public:
    explicit handle_sink(HANDLE h) : h_(h) {}
    bool write(const char* p, std::size_t n) override {
        return write_all(p, n, 1u << 30, error_, [this](const char* q, DWORD k, DWORD* put) {
            return WriteFile(h_, q, k, put, nullptr) != 0;
        });
    }
    std::string why() const override { return system_message(error_); }

  private:
    HANDLE h_;
    DWORD error_ = ERROR_SUCCESS;
};

class console_sink final : public unit_sink {
  public:
    explicit console_sink(HANDLE h) : h_(h) {}
    bool write(const char16_t* p, std::size_t n) override {
        return write_all(p, n, console_piece, error_,
                         [this](const char16_t* q, DWORD k, DWORD* put) {
                             return WriteConsoleW(h_, q, k, put, nullptr) != 0;
                         });
    }
    std::string why() const override { return system_message(error_); }

  private:
    HANDLE h_;
    DWORD error_ = ERROR_SUCCESS;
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
    if (error == ERROR_SUCCESS)
        return "";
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

// What Ctrl+C, Ctrl+Break and closing the console do to a new file: one
// without its delete disposition is deleted by name, and while a file goes
// into its place they wait until it is there. Then the system's own handling
// ends the process.
struct console_stop_guard {
    CRITICAL_SECTION lock;
    const wchar_t* doomed = nullptr;
};
console_stop_guard& stop_guard() {
    static console_stop_guard* guard = [] {
        static console_stop_guard g;
        InitializeCriticalSection(&g.lock);
        return &g;
    }();
    return *guard;
}

BOOL WINAPI on_console_stop(DWORD) {
    console_stop_guard& g = stop_guard();
    EnterCriticalSection(&g.lock);
    if (g.doomed)
        DeleteFileW(g.doomed);
    LeaveCriticalSection(&g.lock);
    return FALSE;
}

class locked {
  public:
    explicit locked(CRITICAL_SECTION& c) : c_(c) { EnterCriticalSection(&c_); }
    ~locked() { LeaveCriticalSection(&c_); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;

  private:
    CRITICAL_SECTION& c_;
};

// A regular file, or a name with none yet: a new file beside it, which
// keeps its delete disposition until it is whole, so that no way of ending
// the process leaves it behind, then takes the target's place through
// ReplaceFileW, which keeps the target's attributes and ACL.
class replacing_output final : public output_file {
  public:
    replacing_output(std::wstring target, bool replacing, std::wstring temp, std::string shown,
                     win::unique_hfile h, bool disposed)
        : target_(std::move(target)), temp_(std::move(temp)), shown_(std::move(shown)),
          h_(std::move(h)), replacing_(replacing), disposed_(disposed), bytes_(h_.get()),
          text_(bytes_) {
        SetConsoleCtrlHandler(on_console_stop, TRUE);
        if (!disposed_) {
            locked hold(stop_guard().lock);
            stop_guard().doomed = temp_.c_str();
        }
    }
    ~replacing_output() override {
        {
            locked hold(stop_guard().lock);
            stop_guard().doomed = nullptr;
        }
        SetConsoleCtrlHandler(on_console_stop, FALSE);
        h_.reset();
        if (!committed_ && !kept_)
            DeleteFileW(temp_.c_str());
    }
    bool start(encoding e) override { return text_.start(e); }
    unit_sink& sink() override { return text_; }
    bool commit(std::string& why) override {
        // On disk before the name moves, so that a crash leaves the old file
        // or the whole new one, never a part.
        if (!FlushFileBuffers(h_.get())) {
            why = "cannot write " + shown_ + ": " + system_message(GetLastError());
            return false;
        }
        locked hold(stop_guard().lock);
        // ReplaceFileW opens the file by its name, which a file about to be
        // deleted refuses.
        if (disposed_) {
            if (DWORD error = win::set_delete_disposition(h_.get(), false)) {
                why = "cannot replace " + shown_ + ": " + system_message(error);
                return false;
            }
            disposed_ = false;
        }
        h_.reset();
        if (replacing_ && ReplaceFileW(target_.c_str(), temp_.c_str(), nullptr,
                                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return committed_ = true;
        DWORD error = replacing_ ? GetLastError() : ERROR_FILE_NOT_FOUND;
        // Without a backup name, this one means the target is gone already
        // and the new file still has its own name: it must still move, or
        // be kept.
        const bool target_gone = error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
        if (error == ERROR_FILE_NOT_FOUND || target_gone) {
            if (MoveFileExW(temp_.c_str(), target_.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return committed_ = true;
            error = GetLastError();
        }
        why = "cannot replace " + shown_ + ": " + system_message(error);
        if (target_gone) {
            kept_ = true;
            const std::wstring& t = temp_;
            std::string kept(max_utf8_length(t.size()), '\0');
            kept.resize(
                encode_utf8(reinterpret_cast<const char16_t*>(t.data()), t.size(), &kept[0]));
            why += "; the converted text is in '" + kept + "'";
        }
        return false;
    }

  private:
    std::wstring target_, temp_;
    std::string shown_;
    win::unique_hfile h_;
    bool replacing_, disposed_;
    handle_sink bytes_;
    text_sink text_;
    bool committed_ = false, kept_ = false;
};

// A device (NUL, a serial port), a pipe or a console, written into as it
// is; a console takes the console's UTF-16, as standard output does.
class direct_output final : public output_file {
  public:
    explicit direct_output(win::unique_hfile h) : h_(std::move(h)), out_(h_.get(), 1 << 16) {}
    bool start(encoding) override { return true; }
    unit_sink& sink() override { return *out_.chosen; }
    bool commit(std::string&) override { return true; }

  private:
    win::unique_hfile h_;
    text_out out_;
};

// ReplaceFileW finds each file's folder from its name, and Wine's finds
// none in a relative one.
std::wstring full_path(const std::wstring& name) {
    DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    if (n)
        n = GetFullPathNameW(name.c_str(), n, &full[0], nullptr);
    if (!n || n >= full.size())
        return name;
    full.resize(n);
    return full;
}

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
    // Whatever opens as something other than a file on a disk is written
    // into. Opening a file here changes nothing in it; NUL, CON and the like
    // open whatever their attributes claim.
    {
        win::unique_hfile h(CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
        if (h && GetFileType(h.get()) != FILE_TYPE_DISK) {
            std::unique_ptr<output_file> file(new (std::nothrow) direct_output(std::move(h)));
            if (!file)
                why = "out of memory";
            return file;
        }
    }
    // A name of our own in the same folder, so that the move stays on one
    // volume; CREATE_NEW never takes over a file that is there already.
    // Shared for deletion, so that the console's handler can delete it by
    // name where the delete disposition cannot be set.
    std::wstring temp;
    win::unique_hfile h;
    DWORD error = ERROR_FILE_EXISTS;
    for (int n = 0; !h && error == ERROR_FILE_EXISTS && n < 100; ++n) {
        const std::string tail =
            ".glyconv-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
        temp = target + std::wstring(tail.begin(), tail.end());
        h.reset(CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h)
            error = GetLastError();
    }
    if (!h) {
        why = "cannot create a file beside " + shown + ": " + system_message(error);
        return nullptr;
    }
    const bool disposed = win::set_delete_disposition(h.get()) == ERROR_SUCCESS;
    const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
    std::unique_ptr<output_file> file(new (std::nothrow) replacing_output(
        full_path(target), replacing, full_path(temp), shown, std::move(h), disposed));
    if (!file) {
        DeleteFileW(temp.c_str());
        why = "out of memory";
    }
    return file;
}

struct standard_streams::parts {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    handle_source in_bytes{in};
    text_out out{GetStdHandle(STD_OUTPUT_HANDLE), 1 << 18};
    text_out err{GetStdHandle(STD_ERROR_HANDLE), 4096};
};

standard_streams::standard_streams() : parts_(new parts) {}
standard_streams::~standard_streams() = default;

byte_source* standard_streams::bytes_in() {
    return win::is_console(parts_->in) ? nullptr : &parts_->in_bytes;
}

outcome standard_streams::convert_console(direction d, unit_sink& to, std::string& why) {
    console_source in(parts_->in);
    outcome r = convert_stream(d, in, to);
    why = in.why();
    return r;
}

unit_sink& standard_streams::out() {
    return *parts_->out.chosen;
}

unit_sink& standard_streams::err() {
    return *parts_->err.chosen;
}

} // namespace glyconv
