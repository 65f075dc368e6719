// The process's standard streams as text: UTF-8 in pipes and files, and on
// Windows the console's own UTF-16 where a stream is a console. Also the
// files that --file reads and --output writes.
#pragma once

#include "stream.h"

#include <memory>
#include <string>

namespace glyconv {

// File names as the system hands them over: UTF-16 on Windows, bytes
// elsewhere.
#ifdef _WIN32
using native_char = wchar_t;
#else
using native_char = char;
#endif

class standard_streams {
  public:
    standard_streams();
    ~standard_streams();
    standard_streams(const standard_streams&) = delete;
    standard_streams& operator=(const standard_streams&) = delete;

    // Standard input as bytes, or null where it is a console, which
    // convert_console reads.
    byte_source* bytes_in();
    // Converts all of the console's input to `to`; why a read failed in
    // `why`.
    outcome convert_console(direction d, unit_sink& to, std::string& why);
    unit_sink& out();
    unit_sink& err();

  private:
    struct parts;
    std::unique_ptr<parts> parts_;
};

// A file opened for reading, closed when it goes.
class input_file {
  public:
    virtual ~input_file() = default;
    virtual byte_source& source() = 0;
};

// Null, and why in `why` (UTF-8), when the file cannot be opened.
std::unique_ptr<input_file> open_input(const native_char* name, std::string& why);

// Output to a named file. A regular file, or a name that has none yet, gets
// the text whole or not at all: it is written to a new file beside the
// target, which a stopped run does not leave behind (one that cannot be
// caught, SIGKILL or TerminateProcess, only in the moment of the rename, or
// where a file system has no unnamed files), and which commit() puts in the
// target's place, with the target's owner and permissions, once all of it
// is on disk. A file that goes without commit() leaves the target as
// it was. Anything else (a device, a FIFO, a terminal, a console) is written
// into directly, as a shell's > would, and takes UTF-8 as standard output
// does.
class output_file {
  public:
    virtual ~output_file() = default;
    // Before the first write: the encoding that a file's text is written in.
    virtual bool start(encoding e) = 0;
    virtual unit_sink& sink() = 0;
    // False, and why in `why`, when the output cannot be completed or moved
    // into place; the target is then as it was.
    virtual bool commit(std::string& why) = 0;
};

// Null, and why in `why` (the whole message), when the target cannot be
// opened or the file beside it cannot be created. `shown` is the name as
// messages give it.
std::unique_ptr<output_file> create_output(const native_char* name, const std::string& shown,
                                           std::string& why);

} // namespace glyconv
