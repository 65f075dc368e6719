// Conversion of a stream in chunks, in memory that depends on the chunk size
// only, with the same result as converting the whole text at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace glyconv {

enum class direction { forwards, backwards };

// Sources hand over what they have, up to n; 0 at the end, -1 on a read
// error. Sources and sinks say why their last call failed in the system's
// words, or give "" when they do not know.
class byte_source {
  public:
    virtual std::ptrdiff_t read(char* p, std::size_t n) = 0;
    virtual std::string why() const { return {}; }

  protected:
    ~byte_source() = default;
};

// A source of UTF-16 text, such as a console.
class unit_source {
  public:
    virtual std::ptrdiff_t read(char16_t* p, std::size_t n) = 0;
    virtual std::string why() const { return {}; }

  protected:
    ~unit_source() = default;
};

// Sinks take the whole of what they are given or return false.
class byte_sink {
  public:
    virtual bool write(const char* p, std::size_t n) = 0;
    virtual std::string why() const { return {}; }

  protected:
    ~byte_sink() = default;
};

// Takes UTF-16 text in pieces that never split a surrogate pair.
class unit_sink {
  public:
    virtual bool write(const char16_t* p, std::size_t n) = 0;
    virtual std::string why() const { return {}; }

  protected:
    ~unit_sink() = default;
};

// The unit sink that writes UTF-8 to a byte sink, through a buffer of its
// own, sized once.
class utf8_sink final : public unit_sink {
  public:
    explicit utf8_sink(byte_sink& out, std::size_t buffer_bytes = 1 << 16);
    bool write(const char16_t* p, std::size_t n) override;
    std::string why() const override;

  private:
    byte_sink& out_;
    std::size_t units_per_piece_;
    std::unique_ptr<char[]> buffer_;
};

// How a file's bytes hold its text: UTF-16 when it starts with a byte order
// mark (FF FE little-endian, FE FF big-endian), UTF-8 otherwise.
enum class encoding { utf8, utf16le, utf16be };

// The unit sink that writes text in an encoding chosen once, before the
// first write, by start(): UTF-16 begins with its byte order mark. Until
// start() it writes UTF-8.
class text_sink final : public unit_sink {
  public:
    explicit text_sink(byte_sink& out, std::size_t buffer_bytes = 1 << 16);
    bool start(encoding e);
    bool write(const char16_t* p, std::size_t n) override;
    std::string why() const override;

  private:
    byte_sink& out_;
    encoding e_ = encoding::utf8;
    utf8_sink utf8_;
    std::size_t units_per_piece_;
    std::unique_ptr<char[]> buffer_;
};

// A byte source whose first bytes tell its encoding: a UTF-16 byte order
// mark is taken off, and any other bytes read to find out are handed over
// again, as the start of UTF-8.
class marked_source final : public byte_source {
  public:
    explicit marked_source(byte_source& in) : in_(in) {}
    // Reads up to the two bytes of a mark; false on a read error.
    bool read_mark();
    encoding found() const noexcept { return found_; }
    std::ptrdiff_t read(char* p, std::size_t n) override;
    std::string why() const override { return in_.why(); }

  private:
    byte_source& in_;
    encoding found_ = encoding::utf8;
    unsigned char peeked_[2] = {};
    std::size_t held_ = 0, given_ = 0;
};

struct outcome {
    enum kind {
        done,
        bad_utf8,
        unpaired_surrogate,
        bad_utf16,
        odd_utf16,
        read_failed,
        write_failed,
        no_memory
    };
    kind what;
    // For bad_utf8, the byte offset of the sequence in the whole input; for
    // unpaired_surrogate, the unit's index; for bad_utf16 (a surrogate
    // without its partner in UTF-16 bytes), the unit's byte offset, the mark
    // counted; for odd_utf16, the offset of the last byte, which is half a
    // unit.
    std::uint64_t offset;
};

constexpr std::size_t default_chunk = 1 << 16;

// Reads UTF-8 from in in chunks of at most chunk bytes, and writes the
// converted text of each chunk to out before it reads the next. A chunk that
// holds an ill-formed sequence is not written; what was written before stays.
outcome convert_stream(direction d, byte_source& in, unit_sink& out,
                       std::size_t chunk = default_chunk);
// The same for UTF-16 input, chunk units at a time; a surrogate without its
// partner ends it.
outcome convert_stream(direction d, unit_source& in, unit_sink& out,
                       std::size_t chunk = default_chunk);
// The same for bytes in the encoding that their mark gives, after
// in.read_mark(): UTF-8 in chunks of bytes, UTF-16 in chunks of units.
outcome convert_stream(direction d, marked_source& in, unit_sink& out,
                       std::size_t chunk = default_chunk);

} // namespace glyconv
