// Where a stream may be cut. Backwards maps every unit on its own, so any cut
// between code points will do; forwards asks the core where its pair rules
// allow one. Text without a break of any kind still converts in bounded
// memory, since at most the last two units of a chunk wait for the next.
#include "stream.h"

#include "ChrSet.h"
#include "utf8.h"

#include <cstring>
#include <new>

namespace glyconv {
namespace {

inline bool is_high_surrogate(char16_t c) noexcept {
    return c >= 0xD800 && c <= 0xDBFF;
}

inline bool is_low_surrogate(char16_t c) noexcept {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Holds back what is not settled yet and converts the rest, through two
// buffers sized once for chunks of up to chunk units.
class chain {
  public:
    static constexpr std::size_t most_held = 2;

    chain(direction d, std::size_t chunk)
        : d_(d), units_(new (std::nothrow) char16_t[most_held + chunk]),
          converted_(new (std::nothrow) char16_t[ChrSet::max_backwards_length(most_held + chunk)]) {
    }

    bool ok() const noexcept { return units_ && converted_; }
    // Room for up to chunk units behind what is held.
    char16_t* room() noexcept { return units_.get() + held_; }

    // Converts what is settled of the held units and the n new ones.
    bool convert(std::size_t n, bool last, unit_sink& out) {
        std::size_t total = held_ + n;
        const char16_t* units = units_.get();
        std::size_t settled =
            last || d_ == direction::backwards ? total : ChrSet::settled_forwards(units, total);
        std::size_t length = d_ == direction::forwards
                                 ? ChrSet::forwards(units, settled, converted_.get())
                                 : ChrSet::backwards(units, settled, converted_.get());
        if (length && !out.write(converted_.get(), length))
            return false;
        held_ = total - settled;
        std::memmove(units_.get(), units + settled, held_ * sizeof(char16_t));
        return true;
    }

  private:
    direction d_;
    std::size_t held_ = 0;
    std::unique_ptr<char16_t[]> units_;
    std::unique_ptr<char16_t[]> converted_;
};

} // namespace

utf8_sink::utf8_sink(byte_sink& out, std::size_t buffer_bytes)
    : out_(out), units_per_piece_(
                     buffer_bytes / max_utf8_length(1) < 2 ? 2 : buffer_bytes / max_utf8_length(1)),
      buffer_(new (std::nothrow) char[max_utf8_length(units_per_piece_)]) {}

std::string utf8_sink::why() const {
    return buffer_ ? out_.why() : "out of memory";
}

bool utf8_sink::write(const char16_t* p, std::size_t n) {
    if (!buffer_)
        return false;
    while (n) {
        std::size_t piece = n < units_per_piece_ ? n : units_per_piece_;
        if (piece < n && is_high_surrogate(p[piece - 1]))
            --piece;
        std::size_t bytes = encode_utf8(p, piece, buffer_.get());
        if (!out_.write(buffer_.get(), bytes))
            return false;
        p += piece;
        n -= piece;
    }
    return true;
}

text_sink::text_sink(byte_sink& out, std::size_t buffer_bytes)
    : out_(out), utf8_(out, buffer_bytes),
      units_per_piece_(buffer_bytes / 2 < 1 ? 1 : buffer_bytes / 2) {}

bool text_sink::start(encoding e) {
    e_ = e;
    if (e == encoding::utf8)
        return true;
    buffer_.reset(new (std::nothrow) char[2 * units_per_piece_]);
    if (!buffer_)
        return false;
    const char mark[2] = {e == encoding::utf16le ? '\xFF' : '\xFE',
                          e == encoding::utf16le ? '\xFE' : '\xFF'};
    return out_.write(mark, 2);
}

bool text_sink::write(const char16_t* p, std::size_t n) {
    if (e_ == encoding::utf8)
        return utf8_.write(p, n);
    if (!buffer_)
        return false;
    const bool big = e_ == encoding::utf16be;
    while (n) {
        std::size_t piece = n < units_per_piece_ ? n : units_per_piece_;
        char* b = buffer_.get();
        for (std::size_t i = 0; i < piece; ++i) {
            b[2 * i + (big ? 1 : 0)] = static_cast<char>(p[i] & 0xFF);
            b[2 * i + (big ? 0 : 1)] = static_cast<char>(p[i] >> 8);
        }
        if (!out_.write(b, 2 * piece))
            return false;
        p += piece;
        n -= piece;
    }
    return true;
}

std::string text_sink::why() const {
    if (e_ == encoding::utf8)
        return utf8_.why();
    return buffer_ ? out_.why() : "out of memory";
}

bool marked_source::read_mark() {
    while (held_ < 2) {
        std::ptrdiff_t got = in_.read(reinterpret_cast<char*>(peeked_) + held_, 2 - held_);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        held_ += static_cast<std::size_t>(got);
    }
    if (held_ == 2 && peeked_[0] == 0xFF && peeked_[1] == 0xFE)
        found_ = encoding::utf16le;
    else if (held_ == 2 && peeked_[0] == 0xFE && peeked_[1] == 0xFF)
        found_ = encoding::utf16be;
    if (found_ != encoding::utf8)
        held_ = 0;
    return true;
}

// The bytes held come with as many as the source gives in one read, so that
// a chunk is as long as it would have been without the look.
std::ptrdiff_t marked_source::read(char* p, std::size_t n) {
    if (given_ == held_)
        return in_.read(p, n);
    std::size_t k = held_ - given_ < n ? held_ - given_ : n;
    std::memcpy(p, peeked_ + given_, k);
    given_ += k;
    if (k < n) {
        // A failure or the end shows again at the next read.
        std::ptrdiff_t more = in_.read(p + k, n - k);
        if (more > 0)
            k += static_cast<std::size_t>(more);
    }
    return static_cast<std::ptrdiff_t>(k);
}

namespace {

// UTF-16 units from bytes in either order; half a unit at the end is a
// fault (odd()).
class utf16_units final : public unit_source {
  public:
    utf16_units(byte_source& in, bool big) : in_(in), big_(big) {}

    std::ptrdiff_t read(char16_t* p, std::size_t n) override {
        if (n == 0)
            return 0;
        // The bytes land where their units go, and each unit is then built
        // in place from its own two bytes.
        auto* b = reinterpret_cast<unsigned char*>(p);
        std::size_t have = 0;
        // Reads until the bytes end on a whole unit, or the input ends: half
        // a unit at the end is then found before the units in front of it
        // go out, as a fault in a UTF-8 chunk is.
        while (have % 2 || have == 0) {
            std::ptrdiff_t got = in_.read(reinterpret_cast<char*>(b) + have, 2 * n - have);
            if (got < 0)
                return -1;
            if (got == 0) {
                odd_ = have % 2 != 0;
                if (odd_) {
                    whole_bytes_ += have - 1;
                    return -1;
                }
                return 0;
            }
            have += static_cast<std::size_t>(got);
        }
        std::size_t units = have / 2;
        for (std::size_t i = 0; i < units; ++i) {
            unsigned first = b[2 * i], second = b[2 * i + 1];
            p[i] = static_cast<char16_t>(big_ ? first << 8 | second : second << 8 | first);
        }
        whole_bytes_ += 2 * units;
        return static_cast<std::ptrdiff_t>(units);
    }

    std::string why() const override { return odd_ ? std::string() : in_.why(); }
    bool odd() const noexcept { return odd_; }
    std::uint64_t whole_bytes() const noexcept { return whole_bytes_; }

  private:
    byte_source& in_;
    bool big_;
    bool odd_ = false;
    std::uint64_t whole_bytes_ = 0;
};

} // namespace

outcome convert_stream(direction d, marked_source& in, unit_sink& out, std::size_t chunk) {
    if (in.found() == encoding::utf8)
        return convert_stream(d, static_cast<byte_source&>(in), out, chunk);
    constexpr std::uint64_t mark = 2;
    utf16_units units(in, in.found() == encoding::utf16be);
    outcome r = convert_stream(d, static_cast<unit_source&>(units), out, chunk);
    if (r.what == outcome::unpaired_surrogate)
        return {outcome::bad_utf16, mark + 2 * r.offset};
    if (r.what == outcome::read_failed && units.odd())
        return {outcome::odd_utf16, mark + units.whole_bytes()};
    return r;
}

outcome convert_stream(direction d, byte_source& in, unit_sink& out, std::size_t chunk) {
    if (chunk == 0)
        chunk = 1;
    // A sequence cut by the end of a chunk, at most three bytes, waits in
    // front of the next; a chunk then decodes to at most that many units.
    constexpr std::size_t most_carried = 3;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[most_carried + chunk]);
    chain c(d, most_carried + chunk);
    if (!bytes || !c.ok())
        return {outcome::no_memory, 0};
    std::size_t carried = 0;
    std::uint64_t base = 0; // where bytes[0] lies in the input
    for (;;) {
        std::ptrdiff_t got = in.read(bytes.get() + carried, chunk);
        if (got < 0)
            return {outcome::read_failed, base + carried};
        bool last = got == 0;
        std::size_t n = carried + static_cast<std::size_t>(got);
        decoded r = decode_utf8(bytes.get(), n, c.room(), last);
        if (r.bad)
            return {outcome::bad_utf8, base + r.read};
        if (!c.convert(r.written, last, out))
            return {outcome::write_failed, base + r.read};
        if (last)
            return {outcome::done, base + n};
        carried = n - r.read;
        std::memmove(bytes.get(), bytes.get() + r.read, carried);
        base += r.read;
    }
}

outcome convert_stream(direction d, unit_source& in, unit_sink& out, std::size_t chunk) {
    if (chunk == 0)
        chunk = 1;
    // A high surrogate at the end of a read waits for its partner.
    chain c(d, 1 + chunk);
    if (!c.ok())
        return {outcome::no_memory, 0};
    bool waiting = false;
    char16_t waiting_unit = 0;
    std::uint64_t base = 0; // where room()[0] lies in the input
    for (;;) {
        char16_t* room = c.room();
        std::size_t k = 0;
        if (waiting)
            room[k++] = waiting_unit;
        std::ptrdiff_t got = in.read(room + k, chunk);
        if (got < 0)
            return {outcome::read_failed, base + k};
        bool last = got == 0;
        std::size_t n = k + static_cast<std::size_t>(got);
        waiting = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (is_high_surrogate(room[i]) && i + 1 < n && is_low_surrogate(room[i + 1])) {
                ++i;
            } else if (is_high_surrogate(room[i]) && i + 1 == n && !last) {
                waiting = true;
                waiting_unit = room[i];
                --n;
            } else if (is_high_surrogate(room[i]) || is_low_surrogate(room[i])) {
                return {outcome::unpaired_surrogate, base + i};
            }
        }
        if (!c.convert(n, last, out))
            return {outcome::write_failed, base + n};
        if (last)
            return {outcome::done, base + n};
        base += n;
    }
}

} // namespace glyconv
