// glyconv: the plug-in's character substitution from the command line.
//
//   glyconv forwards TEXT...    glyconv backwards TEXT...
//
// With TEXT, the arguments joined by single blanks are converted and printed
// with a newline; without, standard input is converted and written back with
// nothing added, chunk by chunk as it is read. Text is UTF-8 in pipes and
// files and UTF-16 in a Windows console; on Windows the arguments arrive as
// UTF-16 from the system.
#include "ChrSet.h"
#include "std_streams.h"
#include "utf8.h"

#include <cstring>
#include <string>

namespace {

using glyconv::direction;
using glyconv::outcome;

const char usage[] =
    "Usage: glyconv forwards [TEXT...]\n"
    "       glyconv backwards [TEXT...]\n"
    "       glyconv --help\n"
    "\n"
    "forwards turns Latin letters into look-alike Cyrillic, Greek and extended\n"
    "Latin characters (\"Hello\" becomes \"\xD2\xA2\xD0\xB7\xD0\x86\xD0\x86\xD0\xBE\"); "
    "backwards turns such\n"
    "look-alikes back into plain letters.\n"
    "\n"
    "With TEXT, the arguments are joined by single blanks, converted, and printed\n"
    "followed by a newline. Without TEXT, standard input is converted and written\n"
    "to standard output with nothing added, piece by piece as it is read, in the\n"
    "same small memory for input of any size.\n"
    "\n"
    "Input and output are UTF-8; in a Windows console, the console's own\n"
    "characters. Input that is not valid UTF-8 is reported on standard error with\n"
    "its byte offset, and the exit status is 1. Output already written for the\n"
    "input before it stays: it cannot be taken back. A usage error exits with\n"
    "status 2.\n";

// Writes UTF-8 text that the program itself holds, such as the usage.
bool put(glyconv::unit_sink& to, const std::string& text) {
    std::u16string units(text.size(), u'\0');
    glyconv::decoded r = glyconv::decode_utf8(text.data(), text.size(), &units[0], true);
    return to.write(units.data(), r.written);
}

int fail(glyconv::standard_streams& io, const std::string& message) {
    put(io.err(), "glyconv: " + message + "\n");
    return 1;
}

int convert_input(glyconv::standard_streams& io, direction d) {
    outcome r = io.convert_input(d);
    switch (r.what) {
    case outcome::done:
        return 0;
    case outcome::bad_utf8:
        return fail(io, "invalid UTF-8 at byte offset " + std::to_string(r.offset) +
                            " of standard input");
    case outcome::unpaired_surrogate:
        return fail(io, "unpaired surrogate at character " + std::to_string(r.offset) +
                            " of standard input");
    case outcome::read_failed:
        return fail(io, "cannot read standard input");
    case outcome::write_failed:
        return fail(io, "cannot write standard output");
    case outcome::no_memory:
        break;
    }
    return fail(io, "out of memory");
}

int convert_arguments(glyconv::standard_streams& io, direction d, const std::u16string& text) {
    bool converted = d == direction::forwards ? ChrSet::ConvertForwards(text.data(), text.size())
                                              : ChrSet::ConvertBackwards(text.data(), text.size());
    if (!converted)
        return fail(io, "out of memory");
    const ChrSet::text_buffer& result = ChrSet::sConverted();
    if (!io.out().write(result.data, result.length) || !io.out().write(u"\n", 1))
        return fail(io, "cannot write standard output");
    return 0;
}

// Parses the command line; text_of(k, out, error) appends argument k as
// UTF-16, or sets error and returns false.
template <typename ArgumentText>
int glyconv_main(int argc, const std::string& first, ArgumentText text_of) {
    glyconv::standard_streams io;
    if (argc >= 2 && (first == "--help" || first == "-h"))
        return put(io.out(), usage) ? 0 : 1;
    if (argc < 2 || (first != "forwards" && first != "backwards")) {
        put(io.err(), usage);
        return 2;
    }
    direction d = first == "forwards" ? direction::forwards : direction::backwards;
    if (argc == 2)
        return convert_input(io, d);
    std::u16string joined;
    for (int k = 2; k < argc; ++k) {
        if (k > 2)
            joined += u' ';
        std::string error;
        if (!text_of(k, joined, error))
            return fail(io, error);
    }
    return convert_arguments(io, d, joined);
}

} // namespace

#ifdef _WIN32
#include <cwchar>

namespace {

constexpr std::size_t valid = static_cast<std::size_t>(-1);

// The index of the first surrogate without its partner, or valid.
std::size_t unpaired_surrogate(const char16_t* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF)
            ++i;
        else if (s[i] >= 0xD800 && s[i] <= 0xDFFF)
            return i;
    }
    return valid;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::string first;
    if (argc >= 2)
        for (const wchar_t* p = argv[1]; *p; ++p)
            first += *p < 0x80 ? static_cast<char>(*p) : '?';
    return glyconv_main(argc, first, [argv](int k, std::u16string& out, std::string& error) {
        const auto* arg = reinterpret_cast<const char16_t*>(argv[k]);
        std::size_t n = std::wcslen(argv[k]);
        std::size_t bad = unpaired_surrogate(arg, n);
        if (bad != valid) {
            error = "unpaired surrogate at character " + std::to_string(bad) + " of argument " +
                    std::to_string(k - 1);
            return false;
        }
        out.append(arg, n);
        return true;
    });
}
#else
int main(int argc, char** argv) {
    std::string first = argc >= 2 ? argv[1] : "";
    return glyconv_main(argc, first, [argv](int k, std::u16string& out, std::string& error) {
        std::size_t n = std::strlen(argv[k]);
        std::size_t at = out.size();
        out.resize(at + n);
        glyconv::decoded r = glyconv::decode_utf8(argv[k], n, &out[at], true);
        out.resize(at + r.written);
        if (r.bad) {
            error = "invalid UTF-8 at byte offset " + std::to_string(r.read) + " of argument " +
                    std::to_string(k - 1);
            return false;
        }
        return true;
    });
}
#endif
