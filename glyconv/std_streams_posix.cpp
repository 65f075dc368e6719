/*
 * Moves bytes between POSIX file descriptors and the converter, for named files and for the
 * standard streams. Input is read as raw bytes by fd_source; converted UTF-16 units go through a
 * utf8_sink, which encodes them, into an fd_sink. A named output is built in a temporary file
 * beside its target, and only a successful commit puts it in place; destroying it without one
 * deletes the temporary file. So commit comes after the last write, and nothing may go to the sink
 * once it has run.
 */
#include "std_streams.h"

#include <cerrno>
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
    // A signal can interrupt the call before any data has moved; that gives EINTR, and the read is
    // repeated. The end (0) and other errors (-1) are returned as they come, in the form
    // byte_source asks for.
    std::ptrdiff_t read(char* p, std::size_t n) override {
        for (;;) {
            ssize_t got = ::read(fd_, p, n);
            if (got >= 0 || errno != EINTR)
                return got;
        }
    }

  private:
    int fd_;
};

class fd_sink final : public byte_sink {
  public:
    explicit fd_sink(int fd) : fd_(fd) {}
    bool write(const char* p, std::size_t n) override {
        // The system may take less than it is offered, as with a pipe: if 6 of 10 bytes go, the
        // next round offers the other 4. A result of 0 counts as failure, since repeating it might
        // never end.
        while (n) {
            ssize_t put = ::write(fd_, p, n);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            p += put;
            n -= static_cast<std::size_t>(put);
        }
        return true;
    }

  private:
    int fd_;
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

class posix_output final : public output_file {
  public:
    posix_output(std::string target, std::string temp, std::string shown, int fd)
        : target_(std::move(target)), temp_(std::move(temp)), shown_(std::move(shown)), fd_(fd),
          bytes_(fd), text_(bytes_) {}
    ~posix_output() override {
        // After commit has closed the descriptor fd_ is -1, so it is not closed twice; by then the
        // number could belong to another open file.
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_)
            ::unlink(temp_.c_str());
    }
    unit_sink& sink() override { return text_; }
    bool commit(std::string& why) override {
        // On disk before the name moves, so that a crash leaves the old file
        // or the whole new one, never a part.
        int rc = ::fsync(fd_);
        // Saved at once, because close may change errno. The descriptor is closed even when fsync
        // failed, but the error from close is reported only when fsync succeeded.
        int e = errno;
        if (::close(fd_) != 0 && rc == 0) {
            rc = -1;
            e = errno;
        }
        fd_ = -1;
        if (rc != 0) {
            why = "cannot write " + shown_ + ": " + std::strerror(e);
            return false;
        }
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            why = "cannot replace " + shown_ + ": " + std::strerror(errno);
            return false;
        }
        committed_ = true;
        return true;
    }

  private:
    std::string target_, temp_, shown_;
    int fd_;
    fd_sink bytes_;
    utf8_sink text_;
    bool committed_ = false;
};

} // namespace

std::unique_ptr<input_file> open_input(const char* name, std::string& why) {
    int fd;
    do
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    // A folder can be opened for reading and would fail only at the first read, so it is refused
    // here with the matching message.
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
    // A name of our own in the same folder, so that the rename stays on one
    // file system; O_EXCL never takes over a file that is there already.
    std::string temp;
    int fd = -1;
    for (int n = 0; fd < 0 && n < 100; ++n) {
        // For the target out.txt in process 812 the first name is out.txt.glyconv-812-0; if that
        // is taken, the next round tries out.txt.glyconv-812-1.
        temp = target + ".glyconv-" + std::to_string(::getpid()) + "-" + std::to_string(n);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            break;
    }
    if (fd < 0) {
        why = "cannot create a file beside " + shown + ": " + std::strerror(errno);
        return nullptr;
    }
    // The file it replaces keeps its permissions.
    if (exists && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);
    std::unique_ptr<output_file> file(new (std::nothrow) posix_output(target, temp, shown, fd));
    if (!file) {
        ::close(fd);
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

outcome standard_streams::convert_input(direction d, unit_sink& to) {
    return convert_stream(d, parts_->in, to);
}

unit_sink& standard_streams::out() {
    return parts_->out;
}

unit_sink& standard_streams::err() {
    return parts_->err;
}

} // namespace glyconv
