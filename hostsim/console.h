// Line output and input on the standard handles. Pipes and files get UTF-8
// bytes, written with WriteFile a line at a time so that nothing waits in a
// buffer when another process is watching; a real console gets UTF-16.
#pragma once

#include <functional>
#include <string>

namespace hostsim {

void out_line(const std::u16string& line);
void err_line(const std::u16string& line);
// True once a line could not be written to standard output (a full disk, a
// closed pipe): the run then fails, whatever else it did.
bool output_failed();

// Calls each line of standard input, without its line end, as it arrives.
// False when standard input could not be read.
bool for_each_input_line(const std::function<void(const std::u16string&)>& each);

std::u16string u16(const wchar_t* text);
std::u16string u16(const wchar_t* text, std::size_t n);
const wchar_t* wz(const std::u16string& text);

} // namespace hostsim
