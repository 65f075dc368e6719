#include "std_streams.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace glyconv {
namespace {

class fd_source final : public byte_source {
  public:
    explicit fd_source(int fd) : fd_(fd) {}
    std::ptrdiff_t read(char* p, std::size_t n) override {
        for (;;) {
            ssize_t got = ::read(fd_, p, n);
            if (got >= 0 || errno != EINTR) {
                error_ = got < 0 ? errno : 0;
                return got;
            }
        }
    }
    std::string why() const override { return error_ ? std::strerror(error_) : ""; }

  private:
    int fd_;
    int error_ = 0;
};

class fd_sink final : public byte_sink {
  public:
    explicit fd_sink(int fd) : fd_(fd) {}
    bool write(const char* p, std::size_t n) override {
        while (n) {
            ssize_t put = ::write(fd_, p, n);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                // A write of nothing for something is the device's way of
                // saying it is full.
                error_ = put < 0 ? errno : ENOSPC;
                return false;
            }
            p += put;
            n -= static_cast<std::size_t>(put);
        }
        return true;
    }
    std::string why() const override { return std::strerror(error_); }

  private:
    int fd_;
    int error_ = 0;
};

class posix_input final : public input_file {
  public:
    explicit posix_input(int fd) : fd_(fd), source_(fd) {}
    ~posix_input() override { ::close(fd_); }
    byte_source& source() override { return source_; }

  private:
    int fd_;
    fd_source source_;
};

int open_retrying(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do
        fd = ::open(name, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The signals that end a run from outside and that a handler can catch.
constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the stopping signals back while it lives, so that a name given to
// a file and the bookkeeping about it happen together or not at all.
class signals_held {
  public:
    signals_held() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : stopping_signals)
            sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &before_);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

  private:
    sigset_t before_;
};

// The named file that a stopping signal must remove first, where the file
// system has no unnamed ones. One at a time: a run writes one --output.
std::atomic<const char*> doomed{nullptr};
struct sigaction before_doomed[sizeof stopping_signals / sizeof *stopping_signals];
bool caught[sizeof stopping_signals / sizeof *stopping_signals];

extern "C" void remove_doomed(int signal) {
    const char* path = doomed.load();
    if (path)
        ::unlink(path);
    // Then the signal's own ending, so that the caller sees what stopped us.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void catch_stopping_signals(const char* path) {
    doomed.store(path);
    struct sigaction action = {};
    action.sa_handler = remove_doomed;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof stopping_signals / sizeof *stopping_signals; ++i) {
        sigaction(stopping_signals[i], nullptr, &before_doomed[i]);
        // A signal that the caller ignores (nohup) stays ignored.
        caught[i] = before_doomed[i].sa_handler != SIG_IGN;
        if (caught[i])
            sigaction(stopping_signals[i], &action, nullptr);
    }
}

// With the signals held, as the name changes at the same moment.
void release_stopping_signals() {
    doomed.store(nullptr);
    for (std::size_t i = 0; i < sizeof stopping_signals / sizeof *stopping_signals; ++i)
        if (caught[i])
            sigaction(stopping_signals[i], &before_doomed[i], nullptr);
}

// A regular file, or a name with none yet: a new file beside it takes its
// place once whole. Unnamed (O_TMPFILE) until commit() where the file
// system allows it, so that even SIGKILL leaves nothing; else named, and
// removed by the stopping signals.
class replacing_output final : public output_file {
  public:
    replacing_output(std::string target, std::string shown, int fd, std::string temp)
        : target_(std::move(target)), shown_(std::move(shown)), temp_(std::move(temp)), fd_(fd),
          bytes_(fd), text_(bytes_) {
        if (!temp_.empty())
            catch_stopping_signals(temp_.c_str());
    }
    ~replacing_output() override {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.empty() && !committed_) {
            signals_held held;
            ::unlink(temp_.c_str());
            release_stopping_signals();
        }
    }
    bool start(encoding e) override { return text_.start(e); }
    unit_sink& sink() override { return text_; }
    bool commit(std::string& why) override {
        // On disk before the name moves, so that a crash leaves the old file
        // or the whole new one, never a part.
        if (::fsync(fd_) != 0) {
            why = "cannot write " + shown_ + ": " + std::strerror(errno);
            return false;
        }
        if (temp_.empty())
            return committed_ = give_name(why);
        int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) {
            why = "cannot write " + shown_ + ": " + std::strerror(errno);
            return false;
        }
        signals_held held;
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            why = "cannot replace " + shown_ + ": " + std::strerror(errno);
            return false;
        }
        committed_ = true;
        release_stopping_signals();
        return true;
    }

  private:
    // Links the unnamed file: straight to the target's name when it has
    // none, else to a name of our own beside it that then replaces it.
    bool give_name(std::string& why) {
        signals_held held;
        if (link_to(target_))
            return true;
        if (errno != EEXIST) {
            why = "cannot create " + shown_ + ": " + std::strerror(errno);
            return false;
        }
        std::string temp;
        bool linked = false;
        for (int n = 0; !linked && n < 100; ++n) {
            temp = target_ + ".glyconv-" + std::to_string(::getpid()) + "-" + std::to_string(n);
            linked = link_to(temp);
            if (!linked && errno != EEXIST)
                break;
        }
        if (!linked) {
            why = "cannot replace " + shown_ + ": " + std::strerror(errno);
            return false;
        }
        if (::rename(temp.c_str(), target_.c_str()) != 0) {
            int e = errno;
            ::unlink(temp.c_str());
            why = "cannot replace " + shown_ + ": " + std::strerror(e);
            return false;
        }
        return true;
    }

    // AT_EMPTY_PATH asks for a privilege that /proc's link to the file does
    // not; either names the unnamed file without replacing anything.
    bool link_to(const std::string& name) {
        if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }

    std::string target_, shown_;
    std::string temp_; // the named file's name, or "" while it has none
    int fd_;
    fd_sink bytes_;
    text_sink text_;
    bool committed_ = false;
};

// A device, a FIFO or a terminal, written into as it is.
class direct_output final : public output_file {
  public:
    direct_output(std::string shown, int fd)
        : shown_(std::move(shown)), fd_(fd), bytes_(fd), text_(bytes_) {}
    ~direct_output() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool start(encoding) override { return true; }
    unit_sink& sink() override { return text_; }
    bool commit(std::string& why) override {
        int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0 && errno != EINTR) {
            why = "cannot write " + shown_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

  private:
    std::string shown_;
    int fd_;
    fd_sink bytes_;
    utf8_sink text_;
};

std::string folder_of(const std::string& name) {
    std::size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// The owner, group and permissions of the file replaced, where we may give
// them: the owner only as root, the group to one of our own groups. The
// permissions come last, since a change of owner clears set-user-ID.
void take_over(int fd, const struct stat& st) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    ::fchmod(fd, st.st_mode & 07777);
}

} // namespace

std::unique_ptr<input_file> open_input(const char* name, std::string& why) {
    int fd = open_retrying(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        why = std::strerror(EISDIR);
        return nullptr;
    }
    std::unique_ptr<input_file> file(new (std::nothrow) posix_input(fd));
    if (!file) {
        ::close(fd);
        why = "out of memory";
    }
    return file;
}

std::unique_ptr<output_file> create_output(const char* name, const std::string& shown,
                                           std::string& why) {
    const std::string target = name;
    struct stat st;
    bool exists = ::stat(name, &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        why = "cannot write " + shown + ": " + std::strerror(EISDIR);
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // As a shell's > opens it; a FIFO waits here for its reader.
        int fd = open_retrying(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            why = "cannot write " + shown + ": " + std::strerror(errno);
            return nullptr;
        }
        struct stat now;
        if (::fstat(fd, &now) == 0 && !S_ISREG(now.st_mode)) {
            std::unique_ptr<output_file> file(new (std::nothrow) direct_output(shown, fd));
            if (!file) {
                ::close(fd);
                why = "out of memory";
            }
            return file;
        }
        // Made a regular file since: replaced as one.
        ::close(fd);
        exists = ::stat(name, &st) == 0;
    }
    // In the same folder, so that the rename stays on one file system. A
    // stopping signal waits until a named file is known to the handler.
    signals_held held;
    std::string temp;
    int fd = open_retrying(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // An unnamed file is no use where it could never get a name: without
    // /proc, only a process with CAP_DAC_READ_SEARCH links one, which is
    // root's as a rule (a chroot without /proc, for one).
    if (fd >= 0 && ::geteuid() != 0 &&
        ::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
        ::close(fd);
        fd = -1;
        errno = EOPNOTSUPP;
    }
    // The errors of a kernel or file system without unnamed files.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // O_EXCL never takes over a file that is there already.
        for (int n = 0; fd < 0 && n < 100; ++n) {
            temp = target + ".glyconv-" + std::to_string(::getpid()) + "-" + std::to_string(n);
            fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
    }
    if (fd < 0) {
        why = "cannot create a file beside " + shown + ": " + std::strerror(errno);
        return nullptr;
    }
    if (exists)
        take_over(fd, st);
    std::unique_ptr<output_file> file(new (std::nothrow) replacing_output(target, shown, fd, temp));
    if (!file) {
        ::close(fd);
        if (!temp.empty())
            ::unlink(temp.c_str());
        why = "out of memory";
    }
    return file;
}

// The order matters: each utf8_sink keeps a reference to its fd_sink, which must be built before
// it and outlive it.
struct standard_streams::parts {
    fd_source in{STDIN_FILENO};
    fd_sink out_bytes{STDOUT_FILENO};
    fd_sink err_bytes{STDERR_FILENO};
    utf8_sink out{out_bytes};
    utf8_sink err{err_bytes, 4096};
};

standard_streams::standard_streams() : parts_(new parts) {}
standard_streams::~standard_streams() = default;

byte_source* standard_streams::bytes_in() {
    return &parts_->in;
}

outcome standard_streams::convert_console(direction d, unit_sink& to, std::string& why) {
    outcome r = convert_stream(d, parts_->in, to);
    why = parts_->in.why();
    return r;
}

unit_sink& standard_streams::out() {
    return parts_->out;
}

unit_sink& standard_streams::err() {
    return parts_->err;
}

} // namespace glyconv
