// The process's standard streams as text: UTF-8 in pipes and files, and on
// Windows the console's own UTF-16 where a stream is a console.
#pragma once

#include "stream.h"

#include <memory>

namespace glyconv {

class standard_streams {
  public:
    standard_streams();
    ~standard_streams();
    standard_streams(const standard_streams&) = delete;
    standard_streams& operator=(const standard_streams&) = delete;

    // Converts all of standard input to standard output.
    outcome convert_input(direction d);
    unit_sink& out();
    unit_sink& err();

  private:
    struct parts;
    std::unique_ptr<parts> parts_;
};

} // namespace glyconv
