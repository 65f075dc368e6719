// glyconv: the plug-in's character substitution from the command line.
//
//   glyconv forwards TEXT...    glyconv backwards TEXT...
//
// With TEXT, the arguments joined by single blanks are converted and printed
// with a newline; without, all of standard input is converted and written
// back with nothing added. Text is UTF-8 on both sides; on Windows the
// arguments arrive as UTF-16 from the system.
#include "ChrSet.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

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
    "followed by a newline. Without TEXT, all of standard input is converted and\n"
    "written to standard output with nothing added.\n"
    "\n"
    "Input and output are UTF-8. Input that is not valid UTF-8 is reported on\n"
    "standard error with its byte offset; nothing is written and the exit status\n"
    "is 1. A usage error exits with status 2.\n";

constexpr std::size_t valid = static_cast<std::size_t>(-1);

// Appends the UTF-16 form of UTF-8 text; returns valid, or the offset of the
// first byte of the first sequence that is not well-formed UTF-8 (overlong
// forms, surrogates and values above U+10FFFF included).
std::size_t append_utf8(const std::string& in, std::u16string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t n = in.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        std::size_t length;
        char32_t cp;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            return i;
        }
        if (n - i < length)
            return i;
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char c = s[i + k];
            if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return valid;
}

#ifdef _WIN32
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
#endif

// Well-formed UTF-16 only: the input was checked, and the conversion leaves
// surrogates as they are.
std::string to_utf8(const char16_t* s, std::size_t n) {
    std::string out;
    out.reserve(n * 3 / 2);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool read_all(std::FILE* in, std::string& text) {
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        text.append(chunk, got);
    return !std::ferror(in);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "glyconv: %s\n", message.c_str());
    return 1;
}

// arguments: the TEXT arguments, already UTF-16; null to read standard input.
int run(const std::string& mode, const std::u16string* arguments) {
    bool forwards = mode == "forwards";
    std::u16string source;
    if (arguments) {
        source = *arguments;
    } else {
        std::string input;
        if (!read_all(stdin, input))
            return fail("cannot read standard input");
        std::size_t bad = append_utf8(input, source);
        if (bad != valid)
            return fail("invalid UTF-8 at byte offset " + std::to_string(bad) +
                        " of standard input");
    }
    bool converted = forwards ? ChrSet::ConvertForwards(source.data(), source.size())
                              : ChrSet::ConvertBackwards(source.data(), source.size());
    if (!converted)
        return fail("out of memory");
    const ChrSet::text_buffer& result = ChrSet::sConverted();
    std::string output = to_utf8(result.data, result.length);
    if (arguments)
        output += '\n';
    if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() ||
        std::fflush(stdout) != 0)
        return fail("cannot write standard output");
    return 0;
}

// Parses the command line; text_of(k) gives argument k as UTF-16, or sets
// error and returns false.
template <typename ArgumentText>
int glyconv(int argc, const std::string& first, ArgumentText text_of) {
    if (argc >= 2 && (first == "--help" || first == "-h")) {
        std::fputs(usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc < 2 || (first != "forwards" && first != "backwards")) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (argc == 2)
        return run(first, nullptr);
    std::u16string joined;
    for (int k = 2; k < argc; ++k) {
        if (k > 2)
            joined += u' ';
        std::string error;
        if (!text_of(k, joined, error))
            return fail(error);
    }
    return run(first, &joined);
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    std::string first;
    if (argc >= 2)
        for (const wchar_t* p = argv[1]; *p; ++p)
            first += *p < 0x80 ? static_cast<char>(*p) : '?';
    return glyconv(argc, first, [argv](int k, std::u16string& out, std::string& error) {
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
    return glyconv(argc, first, [argv](int k, std::u16string& out, std::string& error) {
        std::size_t bad = append_utf8(argv[k], out);
        if (bad != valid) {
            error = "invalid UTF-8 at byte offset " + std::to_string(bad) + " of argument " +
                    std::to_string(k - 1);
            return false;
        }
        return true;
    });
}
#endif
