// glyconv: the plug-in's character substitution from the command line.
//
//   glyconv [OPTION]... forwards|backwards [TEXT]...
//
// With TEXT, the arguments joined by single blanks are converted and printed
// with a newline; without, standard input (or each --file) is converted and
// written with nothing added, chunk by chunk as it is read. Text is UTF-8 in
// pipes and files, unless a file or standard input starts with a UTF-16 byte
// order mark, and UTF-16 in a Windows console; on Windows the arguments
// arrive as UTF-16 from the system.
#include "ChrSet.h"
#include "std_streams.h"
#include "utf8.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef GLYCONV_VERSION
#error "the build gives GLYCONV_VERSION"
#endif

namespace {

using glyconv::direction;
using glyconv::native_char;
using glyconv::outcome;

const char usage[] =
    "Usage: glyconv [OPTION]... forwards|backwards [TEXT]...\n"
    "\n"
    "forwards turns Latin letters into look-alike Cyrillic, Greek and extended\n"
    "Latin characters (\"Hello\" becomes \"\xD2\xA2\xD0\xB7\xD0\x86\xD0\x86\xD0\xBE\"); "
    "backwards turns such\n"
    "look-alikes back into plain letters. Backwards is no exact inverse: it loses\n"
    "case where one look-alike stands for both, as \"\xD0\x8B\" does for \"Th\" and \"th\"\n"
    "(\"The\" becomes \"\xD0\x8B\xD0\xB7\", which comes back as \"the\").\n"
    "\n"
    "With TEXT, the arguments are joined by single blanks, converted, and printed\n"
    "followed by a newline. Without TEXT, standard input, or each FILE given with\n"
    "--file in turn, is converted and written with nothing added, piece by piece as\n"
    "it is read, in the same small memory for input of any size. Options may come\n"
    "anywhere before '--'; a TEXT that starts with '-' goes after it.\n"
    "\n"
    "  -f, --file FILE    read FILE instead of standard input ('-' is standard\n"
    "                     input); may be given more than once, and each FILE is\n"
    "                     converted on its own, in the order given\n"
    "  -o, --output FILE  write to FILE instead of standard output ('-'), whole or\n"
    "                     not at all: into a new file beside FILE, which replaces\n"
    "                     FILE only once all of it is converted, with FILE's\n"
    "                     owner and permissions; a FILE that is a device, a FIFO\n"
    "                     or a terminal (NUL, CON, /dev/null) is written into\n"
    "                     directly, in UTF-8, as the shell's '>' would\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show glyconv's version and exit\n"
    "  --                 end of the options\n"
    "\n"
    "Input is UTF-8, or UTF-16 where a file or standard input starts with a byte\n"
    "order mark (FF FE or FE FF, as Notepad's \"Unicode\" and PowerShell write).\n"
    "--output writes FILE in the encoding of the first input, mark included, so\n"
    "that a file converted onto itself stays what it was; TEXT gives UTF-8.\n"
    "Standard output is UTF-8; in a Windows console, input and output are the\n"
    "console's own characters. Input that is not valid (a bad UTF-8 sequence, a\n"
    "UTF-16 surrogate without its partner) is reported on standard error with its\n"
    "byte offset, and the exit status is 1, as it is for an error of the system,\n"
    "given with the system's reason. Output already written to standard output\n"
    "for the input before it stays: it cannot be taken back (with --output, FILE\n"
    "stays as it was). A usage error exits with status 2.\n";

const char try_help[] = "; try 'glyconv --help'";

// Writes UTF-8 text that the program itself holds, such as the usage.
bool put(glyconv::unit_sink& to, const std::string& text) {
    // One unit per byte is room enough: UTF-8 sequences of one to three bytes give one UTF-16
    // unit, those of four bytes give two.
    std::u16string units(text.size(), u'\0');
    glyconv::decoded r = glyconv::decode_utf8(text.data(), text.size(), &units[0], true);
    return to.write(units.data(), r.written);
}

// Returns the exit status 1, so that run can report and leave in one statement; usage_error does
// the same with 2.
int fail(glyconv::standard_streams& io, const std::string& message) {
    put(io.err(), "glyconv: " + message + "\n");
    return 1;
}

// One line that names what was wrong, and where to read more.
int usage_error(glyconv::standard_streams& io, const std::string& message) {
    put(io.err(), "glyconv: " + message + try_help + "\n");
    return 2;
}

// The command line, once parsed; arguments are named by their index, with
// an offset for a value written in the same argument (--file=FILE, -fFILE).
struct operand {
    // The index serves both the utf8 and the native list. The offset fits both too, since only
    // ASCII comes before the value: 7 in --file=FILE, 2 in -fFILE, and 0 when the value is an
    // argument of its own.
    int index;
    std::size_t offset;
};

// For help and version, parse returns at once and the other fields hold only what came before that
// option. files and text are never both filled in a request to convert that parse accepts.
struct request {
    enum { convert, help, version } what = convert;
    direction d = direction::forwards;
    std::vector<operand> files;
    bool to_file = false;
    operand output{0, 0};
    std::vector<int> text;
};

// args[k] is argument k in UTF-8, for matching and for messages. False, and
// the message in error, on a usage error.
bool parse(const std::vector<std::string>& args, request& r, std::string& error) {
    bool options_ended = false, have_mode = false;
    for (int k = 1; k < static_cast<int>(args.size()); ++k) {
        const std::string& a = args[k];
        // An empty argument and a lone '-' are too short to be options, so they count as operands.
        // The first operand has to be the mode; each later one is TEXT.
        if (options_ended || a.size() < 2 || a[0] != '-') {
            if (have_mode) {
                r.text.push_back(k);
            } else if (a == "forwards" || a == "backwards") {
                r.d = a == "forwards" ? direction::forwards : direction::backwards;
                have_mode = true;
            } else {
                error = "unknown mode '" + a + "' (forwards or backwards)";
                return false;
            }
            continue;
        }
        if (a == "--") {
            options_ended = true;
            continue;
        }
        // Arguments are taken left to right, so help needs no mode and hides any mistake after it,
        // while a mistake before it is still reported.
        if (a == "--help" || a == "-h") {
            r.what = request::help;
            return true;
        }
        if (a == "--version") {
            r.what = request::version;
            return true;
        }
        // FILE after the option, as the next argument or in the same one.
        operand value{0, 0};
        std::string name;
        for (const char* option : {"--file", "--output"}) {
            std::size_t n = std::strlen(option);
            // a[n] is read only once a is known to begin with the option, so it is at worst the
            // string's terminator. With --files=x it is 's', no name is set, and the argument ends
            // up as an unknown option.
            if (a == option || (a.compare(0, n, option) == 0 && a[n] == '=')) {
                name = option;
                value = {k, a.size() == n ? 0 : n + 1};
            }
        }
        // The long forms begin with two dashes and cannot match here. Whatever follows the letter
        // is the name, so -f=x names the file "=x".
        if (name.empty() && (a.compare(0, 2, "-f") == 0 || a.compare(0, 2, "-o") == 0)) {
            name = a.compare(0, 2, "-f") == 0 ? "--file" : "--output";
            value = {k, a.size() == 2 ? std::size_t{0} : std::size_t{2}};
        }
        if (name.empty()) {
            error = "unknown option '" + a + "'";
            return false;
        }
        // Offset 0 means that the value is the next argument. Stepping k over it keeps the loop
        // from reading it again as an option or TEXT; even "--" is taken as a name here.
        if (value.offset == 0) {
            if (k + 1 == static_cast<int>(args.size())) {
                error = "option '" + a + "' needs a FILE";
                return false;
            }
            value = {++k, 0};
        }
        // Catches --file= with nothing behind the sign: offset 7 equals the argument's size.
        if (value.offset == args[value.index].size() && value.offset != 0) {
            error = "option '" + a + "' needs a FILE";
            return false;
        }
        if (name == "--file") {
            r.files.push_back(value);
        } else if (r.to_file) {
            error = "--output given more than once";
            return false;
        } else {
            r.to_file = true;
            r.output = value;
        }
    }
    // This and the next check wait for the end of the loop, because options may stand before or
    // after the mode and TEXT.
    if (!have_mode) {
        error = "no mode given (forwards or backwards)";
        return false;
    }
    if (!r.files.empty() && !r.text.empty()) {
        error = "TEXT and --file together: give one or the other";
        return false;
    }
    return true;
}

// "what: why", or what alone when the reason is not known.
std::string with_reason(const std::string& what, const std::string& why) {
    return why.empty() ? what : what + ": " + why;
}

// What an outcome of converting `what` says, or "" when it is done; the
// reasons of a failed read and of a failed write in read_why and write_why.
std::string trouble(const outcome& r, const std::string& what, const std::string& read_why,
                    const std::string& written, const std::string& write_why) {
    switch (r.what) {
    case outcome::done:
        return "";
    case outcome::bad_utf8:
        return "invalid UTF-8 at byte offset " + std::to_string(r.offset) + " of " + what;
    case outcome::unpaired_surrogate:
        return "unpaired surrogate at character " + std::to_string(r.offset) + " of " + what;
    case outcome::bad_utf16:
        return "unpaired surrogate at byte offset " + std::to_string(r.offset) + " of " + what;
    case outcome::odd_utf16:
        return "UTF-16 cut short (half a character) at byte offset " + std::to_string(r.offset) +
               " of " + what;
    case outcome::read_failed:
        return with_reason("cannot read " + what, read_why);
    case outcome::write_failed:
        return with_reason("cannot write " + written, write_why);
    case outcome::no_memory:
        break;
    }
    return "out of memory";
}

// The platform's view of the arguments: each as native characters and in
// UTF-8, and append_text, which appends TEXT argument k (counted from 1) as
// UTF-16, or returns false and why when it is not text.
struct argument_list {
    // Both lists run parallel to argv, program name included. The native pointers are borrowed, so
    // the strings they point to must outlive run.
    std::vector<std::string> utf8;
    std::vector<const native_char*> native;
    bool (*append_text)(const native_char* arg, std::size_t k, std::u16string& out,
                        std::string& error);
};

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

int run(const argument_list& args) {
    glyconv::standard_streams io;
    request r;
    std::string error;
    if (!parse(args.utf8, r, error))
        return usage_error(io, error);
    const auto cannot_write = [&](const std::string& what, const glyconv::unit_sink& to) {
        return fail(io, with_reason("cannot write " + what, to.why()));
    };
    if (r.what == request::help)
        return put(io.out(), usage) ? 0 : cannot_write("standard output", io.out());
    if (r.what == request::version)
        return put(io.out(), "glyconv " GLYCONV_VERSION "\n")
                   ? 0
                   : cannot_write("standard output", io.out());

    const auto name_of = [&](const operand& o) { return args.utf8[o.index].substr(o.offset); };
    const auto native_of = [&](const operand& o) { return args.native[o.index] + o.offset; };

    // Every file opens before anything is written, so that a name mistyped
    // costs no output.
    std::vector<std::unique_ptr<glyconv::input_file>> inputs;
    for (const operand& f : r.files) {
        if (name_of(f) == "-") {
            inputs.emplace_back();
            continue;
        }
        inputs.push_back(glyconv::open_input(native_of(f), error));
        if (!inputs.back())
            return fail(io, "cannot open " + quoted(name_of(f)) + ": " + error);
    }
    std::unique_ptr<glyconv::output_file> file;
    std::string written = "standard output";
    if (r.to_file && name_of(r.output) != "-") {
        written = quoted(name_of(r.output));
        file = glyconv::create_output(native_of(r.output), written, error);
        if (!file)
            return fail(io, error);
    }
    glyconv::unit_sink& to = file ? file->sink() : io.out();

    // A file written through --output takes the encoding of the first input
    // read, and UTF-8 for TEXT.
    bool started = false;
    const auto start = [&](glyconv::encoding e) {
        if (!file || started)
            return true;
        started = true;
        return file->start(e);
    };
    // One input converted to `to`, and why a read failed.
    const auto convert = [&](glyconv::byte_source* bytes, std::string& read_why) -> outcome {
        if (!bytes) {
            if (!start(glyconv::encoding::utf8))
                return {outcome::write_failed, 0};
            return io.convert_console(r.d, to, read_why);
        }
        glyconv::marked_source in(*bytes);
        bool marked = in.read_mark();
        read_why = in.why();
        if (!marked)
            return {outcome::read_failed, 0};
        if (!start(in.found()))
            return {outcome::write_failed, 0};
        outcome o = glyconv::convert_stream(r.d, in, to);
        read_why = in.why();
        return o;
    };

    if (!r.text.empty()) {
        std::u16string joined;
        for (std::size_t i = 0; i < r.text.size(); ++i) {
            if (i)
                joined += u' ';
            if (!args.append_text(args.native[r.text[i]], i + 1, joined, error))
                return fail(io, error);
        }
        bool converted = r.d == direction::forwards
                             ? ChrSet::ConvertForwards(joined.data(), joined.size())
                             : ChrSet::ConvertBackwards(joined.data(), joined.size());
        if (!converted)
            return fail(io, "out of memory");
        const ChrSet::text_buffer& result = ChrSet::sConverted();
        if (!start(glyconv::encoding::utf8) || !to.write(result.data, result.length) ||
            !to.write(u"\n", 1))
            return cannot_write(written, to);
    } else if (r.files.empty()) {
        std::string read_why;
        outcome o = convert(io.bytes_in(), read_why);
        std::string why = trouble(o, "standard input", read_why, written, to.why());
        if (!why.empty())
            return fail(io, why);
    } else {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            bool standard = !inputs[i];
            std::string read_why;
            outcome o = convert(standard ? io.bytes_in() : &inputs[i]->source(), read_why);
            std::string why = trouble(o, standard ? "standard input" : quoted(name_of(r.files[i])),
                                      read_why, written, to.why());
            if (!why.empty())
                return fail(io, why);
        }
    }
    if (file && !file->commit(error))
        return fail(io, error);
    return 0;
}

} // namespace

#ifdef _WIN32
#include <cwchar>

namespace {

// The largest size_t, which cannot be the index of a character in a string.
constexpr std::size_t valid = static_cast<std::size_t>(-1);

// The index of the first surrogate without its partner, or valid.
std::size_t unpaired_surrogate(const char16_t* s, std::size_t n) {
    // A high surrogate followed by a low one is skipped as a pair. D83D DE00 passes; D83D 0041
    // gives 0, and so does a low surrogate at the start. The test of i + 1 keeps a high surrogate
    // at the end from reading past n.
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF)
            ++i;
        else if (s[i] >= 0xD800 && s[i] <= 0xDFFF)
            return i;
    }
    return valid;
}

bool append_text(const wchar_t* arg, std::size_t k, std::u16string& out, std::string& error) {
    // wchar_t is a 16-bit UTF-16 unit on Windows, so the argument can be viewed as char16_t
    // without conversion.
    const auto* text = reinterpret_cast<const char16_t*>(arg);
    std::size_t n = std::wcslen(arg);
    std::size_t bad = unpaired_surrogate(text, n);
    if (bad != valid) {
        error = "unpaired surrogate at character " + std::to_string(bad) + " of argument " +
                std::to_string(k);
        return false;
    }
    // Reached only when the whole argument is well formed, so a refused one leaves out as it was.
    out.append(text, n);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    argument_list args{{}, {}, append_text};
    for (int k = 0; k < argc; ++k) {
        std::size_t n = std::wcslen(argv[k]);
        // The buffer is made for the longest possible result and then cut to the length
        // encode_utf8 returns. This copy is for matching and messages; files are opened and TEXT
        // is read from the native argument.
        std::string utf8(glyconv::max_utf8_length(n), '\0');
        utf8.resize(glyconv::encode_utf8(reinterpret_cast<const char16_t*>(argv[k]), n, &utf8[0]));
        args.utf8.push_back(utf8);
        args.native.push_back(argv[k]);
    }
    return run(args);
}
#else
namespace {

bool append_text(const char* arg, std::size_t k, std::u16string& out, std::string& error) {
    std::size_t n = std::strlen(arg);
    std::size_t at = out.size();
    // Makes room behind the text already joined for one unit per byte, the most that UTF-8 can
    // need; the second resize cuts off what decoding left unused.
    out.resize(at + n);
    glyconv::decoded r = glyconv::decode_utf8(arg, n, &out[at], true);
    out.resize(at + r.written);
    // r.read is counted from the start of this argument, not of the joined text. Units decoded
    // before the bad byte stay in out, which run drops when it fails.
    if (r.bad) {
        error = "invalid UTF-8 at byte offset " + std::to_string(r.read) + " of argument " +
                std::to_string(k);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    argument_list args{{}, {}, append_text};
    for (int k = 0; k < argc; ++k) {
        // Arguments are taken to be UTF-8 already, so both lists hold the same bytes; append_text
        // checks those that are TEXT.
        args.utf8.push_back(argv[k]);
        args.native.push_back(argv[k]);
    }
    return run(args);
}
#endif
