// Starts glyconv.exe with command lines built as UTF-16, which no shell
// under Wine can hand over intact (a lone surrogate above all), and checks
// its exit status and the bytes it writes.
#include "read_and_delete.h"
#include "win/unique.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// What one run left behind: the exit status, and both output streams as raw bytes with no decoding
// or newline translation, so the cases can compare exact UTF-8.
struct outcome {
    DWORD status = 0;
    std::string out, err;
};

// Returns true only if the process started, ended within the minute and gave its exit status; the
// status itself is left for the caller to judge. On false, result.status may still be its initial
// 0, so it means nothing by itself.
bool run(const std::wstring& exe, const std::wstring& arguments, outcome& result) {
    wchar_t dir[MAX_PATH], out_path[MAX_PATH], err_path[MAX_PATH];
    // With 0 as the unique number, GetTempFileNameW also creates each file, which keeps the name
    // taken until it is opened below.
    if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"gco", 0, out_path) ||
        !GetTempFileNameW(dir, L"gce", 0, err_path))
        return false;
    // The TRUE makes the three handles inheritable; the child gets them only because
    // CreateProcessW is also told to inherit.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    bool started = false;
    {
        // NUL reads as empty, so a run that turns to standard input sees its end at once instead
        // of waiting.
        const win::unique_hfile in(CreateFileW(L"NUL", GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                               OPEN_EXISTING, 0, nullptr));
        const win::unique_hfile out(CreateFileW(out_path, GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                                CREATE_ALWAYS, 0, nullptr));
        const win::unique_hfile err(CreateFileW(err_path, GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                                CREATE_ALWAYS, 0, nullptr));
        if (in && out && err) {
            STARTUPINFOW si = {};
            si.cb = sizeof si;
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = in.get();
            si.hStdOutput = out.get();
            si.hStdError = err.get();
            PROCESS_INFORMATION pi = {};
            // Only the program's path is quoted here. The arguments go in verbatim, so each case
            // brings its own quotes.
            std::wstring command = L"\"" + exe + L"\" " + arguments;
            // CreateProcessW may write into its command line, hence the pointer into a modifiable
            // string. With no application name given, the quoted first token names the program.
            started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &si, &pi);
            if (started) {
                const win::unique_handle process(pi.hProcess), thread(pi.hThread);
                // The exit code is asked for only after the wait succeeds, since a process still
                // running would report STILL_ACTIVE.
                started = WaitForSingleObject(process.get(), 60000) == WAIT_OBJECT_0 &&
                          GetExitCodeProcess(process.get(), &result.status);
            }
        }
        // The files are read and deleted by name once these are closed.
    }
    // Done even when nothing started, so that the temporary files are removed then too.
    result.out = read_and_delete(out_path);
    result.err = read_and_delete(err_path);
    return started;
}

struct test_case {
    const char* name;
    std::wstring arguments;
    DWORD status;
    std::string out;
    const char* err; // a part of standard error, or null for none at all
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: utf16_arguments_test GLYCONV.EXE\n");
        return 2;
    }
    // File names that no ANSI code page spells: --file and --output take
    // them as the system holds them.
    wchar_t dir[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, dir)) {
        std::printf("FAIL: no temporary folder\n");
        return 1;
    }
    const std::wstring in = std::wstring(dir) + L"glyconv-\x0416\x4E2D.txt";
    const std::wstring out = std::wstring(dir) + L"glyconv-\x0416\x4E2D.out";
    {
        // Opened without sharing, so this handle must close with the block before glyconv.exe can
        // open the file.
        const win::unique_hfile file(
            CreateFileW(in.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD put = 0;
        if (!file || !WriteFile(file.get(), "The\n", 4, &put, nullptr) || put != 4) {
            std::printf("FAIL: cannot write the input file\n");
            return 1;
        }
    }
    // Arguments in the messages count from 1 after the direction, characters from 0: in "forwards
    // ok a\xD800z" the surrogate is character 1 of argument 2.
    const test_case cases[] = {
        {"--file with a name beyond the ANSI code page", L"forwards -f \"" + in + L"\"", 0,
         "\xD0\x8B\xD0\xB7\n", nullptr},
        {"--output with such a name", L"backwards --output \"" + out + L"\" -f \"" + in + L"\"", 0,
         "", nullptr},
        {"Hello", L"forwards Hello", 0, "\xD2\xA2\xD0\xB7\xD0\x86\xD0\x86\xD0\xBE\n", nullptr},
        {"look-alikes back", L"backwards \x040B\x0437 \x03C0", 0, "the tt\n", nullptr},
        {"pair outside the BMP", L"forwards \xD83D\xDE00t", 0, "\xF0\x9F\x98\x80\xD1\x82\n",
         nullptr},
        {"quoted blanks kept", L"forwards \"a  b\" c", 0, "\xD0\xB0  \xD1\x8A \xD1\x81\n", nullptr},
        {"lone high surrogate", L"forwards ok a\xD800z", 1, "",
         "unpaired surrogate at character 1 of argument 2"},
        {"lone low surrogate", L"backwards \xDC00", 1, "",
         "unpaired surrogate at character 0 of argument 1"},
    };
    int failures = 0;
    for (const test_case& c : cases) {
        outcome got;
        bool ran = run(argv[1], c.arguments, got);
        // Standard output must match whole, standard error only contain the expected part.
        bool ok = ran && got.status == c.status && got.out == c.out &&
                  (c.err ? got.err.find(c.err) != std::string::npos : got.err.empty());
        std::printf("%s: %s\n", ok ? "ok" : "FAIL", c.name);
        if (!ok) {
            ++failures;
            std::printf("  ran %d, status %lu (want %lu), %u bytes out (want %u), stderr: %s\n",
                        ran, static_cast<unsigned long>(got.status),
                        static_cast<unsigned long>(c.status), static_cast<unsigned>(got.out.size()),
                        static_cast<unsigned>(c.out.size()), got.err.c_str());
        }
    }
    // The --output case left this file. Converting "The\n" backwards changes nothing, so the same
    // 4 bytes are due; a missing file reads as empty and fails.
    std::string written = read_and_delete(out);
    if (written != "The\n") {
        std::printf("FAIL: --output wrote %u bytes, not the input's 4\n",
                    static_cast<unsigned>(written.size()));
        ++failures;
    }
    // Called only to delete the input; its bytes are dropped.
    read_and_delete(in);
    return failures ? 1 : 0;
}
