// Conversion of a stream in chunks, in memory that depends on the chunk size
// only, with the same result as converting the whole text at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace glyconv {

enum class direction { forwards, backwards };

// Sources hand over what they have, up to n; 0 at the end, -1 on a read
// error.
class byte_source {
  public:
    virtual std::ptrdiff_t read(char* p, std::size_t n) = 0;

  protected:
    ~byte_source() = default;
};

// A source of UTF-16 text, such as a console.
class unit_source {
  public:
    virtual std::ptrdiff_t read(char16_t* p, std::size_t n) = 0;

  protected:
    ~unit_source() = default;
};

// Sinks take the whole of what they are given or return false.
class byte_sink {
  public:
    virtual bool write(const char* p, std::size_t n) = 0;

  protected:
    ~byte_sink() = default;
};

// Takes UTF-16 text in pieces that never split a surrogate pair.
class unit_sink {
  public:
    virtual bool write(const char16_t* p, std::size_t n) = 0;

  protected:
    ~unit_sink() = default;
};

// The unit sink that writes UTF-8 to a byte sink, through a buffer of its
// own, sized once.
class utf8_sink final : public unit_sink {
  public:
    explicit utf8_sink(byte_sink& out, std::size_t buffer_bytes = 1 << 16);
    bool write(const char16_t* p, std::size_t n) override;

  private:
    byte_sink& out_;
    std::size_t units_per_piece_;
    std::unique_ptr<char[]> buffer_;
};

struct outcome {
    enum kind { done, bad_utf8, unpaired_surrogate, read_failed, write_failed, no_memory };
    kind what;
    // For bad_utf8, the byte offset of the sequence in the whole input; for
    // unpaired_surrogate, the unit's index.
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

} // namespace glyconv
