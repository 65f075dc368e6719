#include "std_streams.h"

#include <cerrno>
#include <unistd.h>

namespace glyconv {
namespace {

class fd_source final : public byte_source {
  public:
    explicit fd_source(int fd) : fd_(fd) {}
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

} // namespace

struct standard_streams::parts {
    fd_source in{STDIN_FILENO};
    fd_sink out_bytes{STDOUT_FILENO};
    fd_sink err_bytes{STDERR_FILENO};
    utf8_sink out{out_bytes};
    utf8_sink err{err_bytes, 4096};
};

standard_streams::standard_streams() : parts_(new parts) {}
standard_streams::~standard_streams() = default;

outcome standard_streams::convert_input(direction d) {
    return convert_stream(d, parts_->in, parts_->out);
}

unit_sink& standard_streams::out() {
    return parts_->out;
}

unit_sink& standard_streams::err() {
    return parts_->err;
}

} // namespace glyconv
