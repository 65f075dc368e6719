// instdriver: answers and checks Installer.exe from outside, as a user would,
// through the windows it shows. Runs in the installer's Wine prefix.
//
//   instdriver road PATH\Installer.exe
//       Yes, Install, OK; one line per box and per press; exit 0 only when the
//       success box appeared and the installer exited 0.
//   instdriver road-remove PATH\Installer.exe
//       The same for /uninstall: Yes, OK.
//   instdriver run STEP...
//       A scripted sequence of presses and expectations (see usage()); the
//       first expectation not met ends the driver with exit code 1.
//   instdriver reg HIVE KEY NAME, instdriver key HIVE KEY, instdriver class PROGID
//       What the installation left in the registry, printed for a script.
//   instdriver terminate PREFIX CODE
//       Ends every process whose program's file name starts with PREFIX, as
//       Task Manager or taskkill /F does, with that exit code.
#include "installer_ui.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace drv;

namespace {

// Drives an installer process through its windows and boxes, and reads back what it left in the
// registry. wmain picks a mode by the first argument and the argument count. The two road modes
// play a fixed sequence, while run hands its arguments to a runner, whose step method takes one
// step name at a time and keeps the process, the last box and the window's controls for the steps
// that follow. Boxes are printed before they are checked, so the output shows what came up even
// when a check fails. Failed expectations end the driver inside fail, so the code after such a
// check can rely on it.
void print_box(const message_box& b) {
    say(L"box: " + b.title + L": " + one_line(b.text));
}

void print_press(const std::wstring& button) {
    say(L"press: " + button);
}

// Posted, so that the driver goes on while the installer works on the press; a sent click would
// return only after the button's handler had finished. Nothing is waited for here, so callers
// follow it with a wait of their own.
void click(HWND button, const std::wstring& name) {
    print_press(name);
    PostMessageW(button, BM_CLICK, 0, 0);
}

// Returns false on a timeout instead of failing, so that each caller can choose between reporting
// it and ending the process.
bool wait_exit(const target& t, DWORD* code) {
    DWORD start = GetTickCount();
    while (!has_exited(t, code)) {
        if (GetTickCount() - start > timeout_ms())
            return false;
        pump_briefly();
    }
    return true;
}

// Clears up after a failed installation: it asks the window to close, hidden or not, waits for the
// exit, and ends the process by force if that does not come in time.
void end_installer(const target& t) {
    if (HWND main = find_main_window(t, false))
        PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    DWORD code;
    if (!wait_exit(t, &code))
        TerminateProcess(t.process.get(), 1);
}

// The removal's road: Yes, OK; exit 0 only when the success box appeared and
// the installer exited 0.
int road_remove(const std::wstring& exe) {
    target t = start_process(exe, L"/uninstall");
    message_box b = wait_box(t, L"the removal's confirmation box");
    print_box(b);
    // The text is compared here rather than the title, because the box for nothing to remove and
    // the box of switches carry the same title as this one.
    if (b.text != remove_text)
        fail(L"expected the removal's confirmation box, saw " + quoted(b.text));
    print_press(L"Yes");
    press(b, L"Yes");
    b = wait_box(t, L"the removal's success box");
    print_box(b);
    print_press(L"OK");
    press(b, L"OK");
    DWORD code = 0;
    if (!wait_exit(t, &code))
        fail(L"expected the installer to exit after the removal's last box, saw it still running");
    // The error box has an OK button too, so the press above works for either outcome. The title
    // recorded before the press decides the result, together with the exit code.
    return b.title == success_title && code == 0 ? 0 : 1;
}

int road(const std::wstring& exe) {
    target t = start_process(exe);
    message_box b = wait_box(t, L"the start-up box");
    print_box(b);
    // Another box with this title but no Yes button gets past this line and is then refused by
    // press.
    if (b.title != startup_title)
        fail(L"expected the start-up box " + quoted(startup_title) + L", saw " + quoted(b.title));
    print_press(L"Yes");
    press(b, L"Yes");
    // The controls can be looked up only after Yes, since the installer's window is not shown
    // while the start-up box is up.
    controls c = find_controls(wait_main_window(t));
    click(c.cmdInstall, L"Install");
    b = wait_box(t, L"the success box");
    print_box(b);
    print_press(L"OK");
    press(b, L"OK");
    // After another box than the success box the window may still be open, so the installer is
    // closed instead of being expected to exit by itself. The result is then 1, whatever its exit
    // code.
    if (b.title != success_title) {
        end_installer(t);
        return 1;
    }
    DWORD code = 0;
    if (!wait_exit(t, &code))
        fail(L"expected the installer to exit after the success box, saw it still running");
    return code == 0 ? 0 : 1;
}

// Takes the three short names in capitals only. The roots it returns are predefined handles that
// need no closing, so callers keep them as a plain HKEY.
HKEY hive_root(const std::wstring& hive) {
    HKEY root = hive == L"HKLM"   ? HKEY_LOCAL_MACHINE
                : hive == L"HKCU" ? HKEY_CURRENT_USER
                : hive == L"HKCR" ? HKEY_CLASSES_ROOT
                                  : nullptr;
    if (!root)
        fail(L"hive must be HKLM, HKCU or HKCR, saw " + hive);
    return root;
}

// Prints a string value; 3 when the key or the value is not there.
int reg_value(const std::wstring& hive, const std::wstring& key, const std::wstring& name) {
    HKEY root = hive_root(hive);
    win::unique_hkey k;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS)
        return 3;
    DWORD type = 0, size = 0;
    // A null name asks for the key's default value, which "*" stands for on the command line.
    const wchar_t* value = name == L"*" ? nullptr : name.c_str();
    // The first query gets type and size, the second the data. A value that grows between the two
    // fails the second query and is reported with 3 like a missing one.
    LONG rc = RegQueryValueExW(k.get(), value, nullptr, &type, nullptr, &size);
    // One extra character gives an empty value a place to write to and covers an odd byte count: 7
    // bytes make 3 + 1 characters, which hold 8.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExW(k.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                              &size);
    if (rc != ERROR_SUCCESS)
        return 3;
    data.resize(size / sizeof(wchar_t));
    // Registry strings are usually stored with their terminator. "abc" takes 8 bytes, is resized
    // to 4 characters and loses the last one here; a string stored without a terminator passes
    // unchanged.
    while (!data.empty() && data.back() == L'\0')
        data.pop_back();
    // Types other than REG_SZ are marked with their number, so a script can tell that a
    // REG_EXPAND_SZ, type 2, was stored where plain text was expected. The data is printed as
    // characters whatever its type.
    say((type == REG_SZ ? L"" : L"(type " + std::to_wstring(type) + L") ") + data);
    return 0;
}

// 0 when the key is there, 3 when it is not.
int key_exists(const std::wstring& hive, const std::wstring& key) {
    HKEY root = hive_root(hive);
    win::unique_hkey k;
    // Whatever keeps the key from being opened for reading gives 3, a refused access as well as a
    // missing key.
    return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, k.put()) == ERROR_SUCCESS ? 0 : 3;
}

// Prints the in-process server file that a ProgID leads to; 3 when it leads
// nowhere.
int class_file(const std::wstring& progid) {
    // Follows the chain that COM uses: the default value of PROGID\CLSID names the class, and the
    // default value of that class's InprocServer32 key names the file.
    win::unique_hkey k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (progid + L"\\CLSID").c_str(), 0, KEY_READ, k.put()) !=
        ERROR_SUCCESS)
        return 3;
    wchar_t clsid[64] = {};
    // One character is held back from the size, so the zeroed array stays terminated even if the
    // value was stored without a terminator. A class ID in braces has 38 characters and fits; a
    // value too long for the array gives 3.
    DWORD size = sizeof clsid - sizeof(wchar_t);
    LONG rc =
        RegQueryValueExW(k.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(clsid), &size);
    if (rc != ERROR_SUCCESS)
        return 3;
    // reg_value does the printing, and its 3 for a missing key or value becomes the result here.
    return reg_value(L"HKCR", L"CLSID\\" + std::wstring(clsid) + L"\\InprocServer32", L"*");
}

// The step names must stay the same as the strings that runner::step compares with; nothing but
// this text tells a user which steps exist.
const wchar_t* const usage_text =
    L"usage: instdriver road PATH\\Installer.exe\n"
    L"       instdriver road-remove PATH\\Installer.exe\n"
    L"       instdriver run STEP...\n"
    L"       instdriver reg HKLM|HKCU|HKCR KEY NAME   (NAME * for the default value)\n"
    L"       instdriver key HKLM|HKCU|HKCR KEY   (exit 0 when it is there)\n"
    L"       instdriver class PROGID\n"
    L"       instdriver terminate PREFIX CODE\n"
    L"steps:\n"
    L"  start PATH             start the installer\n"
    L"  start-with PATH ARGS   start it with that command-line tail\n"
    L"  attach NAME            take the running process of that file name\n"
    L"  startup-box            expect the start-up box, with no window shown\n"
    L"  cancel-box             expect the cancel confirmation box\n"
    L"  success-box            expect the success box\n"
    L"  remove-box             expect the removal's confirmation box\n"
    L"  removed-box            expect the removal's success box\n"
    L"  nothing-box            expect the box that says nothing was installed\n"
    L"  usage-box              expect the box of switches and exit codes\n"
    L"  unknown-box SWITCH     the same box, naming SWITCH as unknown\n"
    L"  needs-file-box SWITCH  the same box, saying that SWITCH needs a file name\n"
    L"  log-box FILE           expect the box that no record can be kept in FILE\n"
    L"  busy-box               expect the box that another installer runs\n"
    L"  error-box NUM DESC     expect the error box; NUM exact or *, DESC a part\n"
    L"                         of the description (any case) or *\n"
    L"  press BUTTON           press a button of the last box\n"
    L"  window                 wait for the installer window\n"
    L"  frame | layout | tabs  check caption and styles | places | tab order\n"
    L"  focus NAME             expect the focus on txtDir, cmdInstall or cmdCancel\n"
    L"  ready DIR              expect the Ready state showing DIR\n"
    L"  failed DIR STATUS      expect the Failed state at that status text\n"
    L"  installed DIR          expect the Installed state (success box up)\n"
    L"  progress               after Install: the status texts and fill widths\n"
    L"                         seen until a box shows follow the sequence\n"
    L"  fill TWIPS             expect the progress fill that wide (on screen)\n"
    L"  lines                  expect the etched separator (on screen)\n"
    L"  label-lines            expect each label's text in whole lines (on screen)\n"
    L"  label-fit              expect every label text to fit its label in the\n"
    L"                         bitmap MS Sans Serif (on screen too)\n"
    L"  txtdir TEXT            expect the text box to hold TEXT\n"
    L"  click Install|Cancel   press a button of the window\n"
    L"  close                  the window's close button (SC_CLOSE)\n"
    L"  install-close          press Install and the close button at once, so\n"
    L"                         that the close waits for the installation\n"
    L"  remember | unchanged   take the window's state | expect it again\n"
    L"  no-box MS              expect no box and no exit for MS milliseconds\n"
    L"  status TEXT            expect the status line to read TEXT\n"
    L"  post-close             post WM_CLOSE to the installer's window once it exists\n"
    L"  exit CODE              expect the installer to exit with CODE\n"
    L"  exit-unseen CODE       the same, and the window never shown meanwhile\n"
    L"  broadcasts N           expect N plug-in-change broadcasts so far\n"
    L"  rect                   print the screen rectangle of the window and boxes\n";

int terminate(const std::wstring& prefix, const std::wstring& code) {
    win::unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return 3;
    int ended = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        const std::wstring name = entry.szExeFile;
        // Compares the start of the name, without regard to case, with the whole prefix. For the
        // prefix "abc" and the name "ABCdef.exe" the lengths give min(10, 3) = 3, so "ABC" is
        // compared and matches. A name shorter than the prefix is compared whole and does not
        // match.
        if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name.c_str(),
                           static_cast<int>(std::min(name.size(), prefix.size())), prefix.c_str(),
                           -1) != CSTR_EQUAL)
            continue;
        // A process that has ended since the snapshot, or that may not be opened, gives a null
        // handle and is passed over without being counted.
        win::unique_handle process(OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (process && TerminateProcess(process.get(), std::wcstoul(code.c_str(), nullptr, 10)))
            ++ended;
    }
    // One ended process is enough for success; 3 means that none was ended.
    return ended > 0 ? 0 : 3;
}

// Returns 2, which keeps a wrong command line apart from a failed expectation (1) and from
// something not found (3).
int usage() {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    std::string text = to_utf8(usage_text);
    // WriteFile needs a place for the count when no OVERLAPPED is given, even though the count is
    // not used.
    DWORD n;
    WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    return 2;
}

// Carries the state of a scripted run from step to step. A start or attach step fills t, a box
// step fills box, and window, or the first step that needs the window, fills c. Start and attach
// leave box, c and removal as they are, so a script that goes on to another process uses the
// window step to look up its controls.
struct runner {
    std::vector<std::wstring> args;
    // Index of the first argument not yet taken. The loop in wmain and arg() move the same index,
    // so a step's arguments are used up before the next step name is read.
    size_t next = 0;
    target t;
    message_box box;
    controls c;
    std::wstring remembered;
    // Set by the removal's confirmation box: its error box has its own words.
    bool removal = false;

    std::wstring arg(const std::wstring& step) {
        if (next >= args.size())
            fail(L"step " + step + L" needs an argument");
        return args[next++];
    }
    void need_target(const std::wstring& step) {
        if (!t.process)
            fail(L"step " + step + L" needs start or attach first");
    }
    // Looks the window up on first use and then keeps the handles, so later steps do not wait
    // again. The window step is the way to look it up anew.
    void need_window(const std::wstring& step) {
        need_target(step);
        if (!c.main)
            c = find_controls(wait_main_window(t));
    }
    // Waits for the exit and returns the code without judging it. With unseen set, a visible main
    // window during the wait is a failure.
    DWORD exit_code(const std::wstring& step, bool unseen) {
        need_target(step);
        DWORD start = GetTickCount(), code = 0;
        while (!has_exited(t, &code)) {
            if (unseen && find_main_window(t, true))
                fail(L"expected the installer to end without showing its window, saw it shown");
            // A message box would hold the installer until someone answered it, so it is reported
            // at once with its title instead of letting the timeout run out.
            for (HWND w : top_windows(t.pid))
                if (class_name(w) == L"#32770" && IsWindowVisible(w))
                    fail(L"expected the installer to exit, saw a message box " +
                         quoted(window_text(w)));
            if (GetTickCount() - start > timeout_ms())
                fail(L"expected the installer to exit, saw it still running after " +
                     std::to_wstring(timeout_ms()) + L" ms");
            pump_briefly();
        }
        return code;
    }

    // Runs one step. A branch takes its arguments, makes sure that there is a target or a window,
    // and then acts or checks; failures leave through fail, so a return means that the step was
    // met.
    void step(const std::wstring& s) {
        if (s == L"start") {
            t = start_process(arg(s));
        } else if (s == L"start-with") {
            // The path is taken in a statement of its own, because C++ does not fix the order in
            // which two arg() calls within one argument list would run.
            std::wstring exe = arg(s);
            t = start_process(exe, arg(s));
        } else if (s == L"remove-box") {
            need_target(s);
            box = wait_box(t, L"the removal's confirmation box");
            print_box(box);
            expect_box(box, startup_title, remove_text, {L"Yes", L"No"}, L"Yes", L"question");
            // Tells a later error-box step to expect the removal's wording. It stays set for the
            // rest of the run.
            removal = true;
            if (find_main_window(t, true))
                fail(L"expected no installer window during a removal, saw one shown");
        } else if (s == L"removed-box") {
            need_target(s);
            box = wait_box(t, L"the removal's success box");
            print_box(box);
            expect_box(box, success_title, removed_text, {L"OK"}, L"OK", L"information");
        } else if (s == L"nothing-box") {
            need_target(s);
            box = wait_box(t, L"the box that there is nothing to remove");
            print_box(box);
            expect_box(box, startup_title, nothing_text, {L"OK"}, L"OK", L"information");
        } else if (s == L"usage-box") {
            need_target(s);
            box = wait_box(t, L"the box of switches and exit codes");
            print_box(box);
            expect_box(box, startup_title, switches_text, {L"OK"}, L"OK", L"information");
        } else if (s == L"unknown-box") {
            // The argument becomes part of the expected text, so it must be spelled as the box
            // shows it: "/x" expects "Unknown switch: /x", a blank line and then the switches.
            std::wstring unknown = arg(s);
            need_target(s);
            box = wait_box(t, L"the box of switches for an unknown switch");
            print_box(box);
            expect_box(box, startup_title,
                       L"Unknown switch: " + unknown + L"\r\n\r\n" + switches_text, {L"OK"}, L"OK",
                       L"exclamation");
        } else if (s == L"needs-file-box") {
            std::wstring name = arg(s);
            need_target(s);
            box = wait_box(t, L"the box of switches for a switch without its file");
            print_box(box);
            expect_box(box, startup_title,
                       L"The switch " + name + L" needs a file name.\r\n\r\n" + switches_text,
                       {L"OK"}, L"OK", L"exclamation");
        } else if (s == L"log-box") {
            std::wstring file = arg(s);
            need_target(s);
            box = wait_box(t, L"the box that the log cannot be kept");
            print_box(box);
            // The error's own wording between these two parts depends on the system, so just the
            // beginning, with the file name, and the end are fixed.
            const std::wstring start =
                L"The record of the run cannot be written to " + file + L": error ";
            const std::wstring end =
                L"\r\nNothing was changed. Please choose another file for /log.";
            if (box.text.compare(0, start.size(), start) != 0 || box.text.size() < end.size() ||
                box.text.compare(box.text.size() - end.size(), end.size(), end) != 0)
                fail(L"the log's box: expected " + quoted(start + L"..." + end) + L", saw " +
                     quoted(box.text));
            // The text has been checked above and is passed as its own expectation; this call
            // checks title, button and icon.
            expect_box(box, startup_title, box.text, {L"OK"}, L"OK", L"exclamation");
        } else if (s == L"busy-box") {
            need_target(s);
            box = wait_box(t, L"the box that another installer runs");
            print_box(box);
            expect_box(box, startup_title, busy_text, {L"OK"}, L"OK", L"exclamation");
        } else if (s == L"attach") {
            t = attach_process(arg(s));
        } else if (s == L"startup-box") {
            need_target(s);
            box = wait_box(t, L"the start-up box");
            print_box(box);
            expect_box(box, startup_title, startup_text, {L"Yes", L"No"}, L"Yes", L"question");
            if (find_main_window(t, true))
                fail(L"expected no installer window while the start-up box is up, saw one shown");
        } else if (s == L"cancel-box") {
            need_target(s);
            box = wait_box(t, L"the cancel confirmation box");
            print_box(box);
            // No is the default here, unlike in the other questions, so that Enter does not abort
            // the installation.
            expect_box(box, startup_title, cancel_text, {L"Yes", L"No"}, L"No", L"question");
        } else if (s == L"success-box") {
            need_target(s);
            box = wait_box(t, L"the success box");
            print_box(box);
            expect_box(box, success_title, success_text, {L"OK"}, L"OK", L"information");
        } else if (s == L"error-box") {
            // Declarators in one declaration are evaluated from left to right, so the number is
            // taken before the description.
            std::wstring want_number = arg(s), want_desc = arg(s);
            need_target(s);
            box = wait_box(t, L"the error box");
            print_box(box);
            std::wstring number, desc;
            expect_error_box(box, &number, &desc, removal);
            say(L"error: " + number + L": " + desc);
            if (want_number != L"*" && number != want_number)
                fail(L"error number: expected " + want_number + L", saw " + number);
            // Lower-cased copies make the search ignore case, while the messages keep the original
            // spelling. For an empty string the address is that of its terminator, so CharLowerW
            // changes nothing.
            std::wstring low_desc = desc, low_want = want_desc;
            CharLowerW(&low_desc[0]);
            CharLowerW(&low_want[0]);
            if (want_desc != L"*" && low_desc.find(low_want) == std::wstring::npos)
                fail(L"error description: expected it to mention " + quoted(want_desc) + L", saw " +
                     quoted(desc));
        } else if (s == L"press") {
            std::wstring button = arg(s);
            if (!box.hwnd)
                fail(L"step press needs a box step first");
            print_press(button);
            press(box, button);
            // Clearing the record makes a second press fail with a clear message until another box
            // step has run, instead of acting on the handle of a closed box.
            box = message_box{};
        } else if (s == L"window") {
            need_target(s);
            c = find_controls(wait_main_window(t));
        } else if (s == L"frame") {
            need_window(s);
            // The check is repeated by eventually until it finds no differences, because the
            // window may still be changing when the step begins. The steps below that use
            // eventually rely on the same.
            eventually(L"the window's frame", [&] { return check_frame(c); });
        } else if (s == L"layout") {
            need_window(s);
            eventually(L"the window's layout", [&] { return check_layout(c); });
        } else if (s == L"tabs") {
            need_window(s);
            eventually(L"the tab order", [&] { return check_tab_order(c); });
        } else if (s == L"focus") {
            std::wstring name = arg(s);
            need_window(s);
            HWND want = name == L"txtDir"       ? c.txtDir
                        : name == L"cmdInstall" ? c.cmdInstall
                        : name == L"cmdCancel"  ? c.cmdCancel
                                                : nullptr;
            // Tested after the lookup, so a wrong name is reported only once the window has been
            // found.
            if (!want)
                fail(L"focus takes txtDir, cmdInstall or cmdCancel, saw " + name);
            eventually(L"the focus", [&] { return check_focus(c, want, name.c_str()); });
        } else if (s == L"ready") {
            std::wstring dir = arg(s);
            need_window(s);
            eventually(L"the Ready state", [&] { return check_ready(c, dir); });
            // The fill is read off the screen, so the ready step needs a window that no box
            // covers. The control states are waited for first.
            eventually(L"the Ready state's fill", [&] { return check_fill(c, 10); });
        } else if (s == L"failed") {
            std::wstring dir = arg(s), status = arg(s);
            need_window(s);
            eventually(L"the Failed state", [&] { return check_failed(c, dir, status); });
        } else if (s == L"installed") {
            std::wstring dir = arg(s);
            need_window(s);
            // No fill is checked here: the success box is up in this state and may cover the
            // window, and check_fill reads the screen.
            eventually(L"the Installed state", [&] { return check_installed(c, dir); });
        } else if (s == L"progress") {
            need_window(s);
            // Belongs right after the press of Install, since it follows the status texts until a
            // box shows.
            watch_progress(t, c);
        } else if (s == L"status") {
            std::wstring want = arg(s);
            need_window(s);
            // The return type is written out because a braced list gives the compiler nothing to
            // deduce it from. The text is read again on each try.
            eventually(L"the status line", [&]() -> problems {
                std::wstring seen = window_text(c.lblStatus);
                if (seen == want)
                    return {};
                return {L"lblStatus: expected " + quoted(want) + L", saw " + quoted(seen)};
            });
        } else if (s == L"fill") {
            int twips = std::stoi(arg(s));
            need_window(s);
            eventually(L"the progress fill", [&] { return check_fill(c, twips); });
        } else if (s == L"label-lines") {
            need_window(s);
            eventually(L"the labels' lines", [&] { return check_label_lines(c); });
        } else if (s == L"label-fit") {
            need_window(s);
            eventually(L"the labels' fit", [&] { return check_label_fit(c); });
        } else if (s == L"lines") {
            need_window(s);
            eventually(L"the separator", [&] { return check_lines(c); });
        } else if (s == L"txtdir") {
            std::wstring want = arg(s);
            need_window(s);
            eventually(L"the text box", [&]() -> problems {
                std::wstring seen = window_text(c.txtDir);
                if (seen == want)
                    return {};
                return {L"txtDir: expected " + quoted(want) + L", saw " + quoted(seen)};
            });
        } else if (s == L"click") {
            std::wstring which = arg(s);
            need_window(s);
            if (which == L"Install")
                click(c.cmdInstall, which);
            else if (which == L"Cancel")
                click(c.cmdCancel, which);
            else
                fail(L"click takes Install or Cancel, saw " + which);
        } else if (s == L"close") {
            need_window(s);
            print_press(L"Close");
            PostMessageW(c.main, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (s == L"install-close") {
            need_window(s);
            print_press(L"Install, then Close");
            // Both wait in the installer's queue before it starts the
            // installation, so that the close is there at the first point
            // where the window answers, whatever the machine's load.
            const DWORD thread_id = GetWindowThreadProcessId(c.main, nullptr);
            // Posting only puts a message into the queue, so it works while the thread is
            // suspended; a sent message would wait for a thread that cannot answer.
            win::unique_handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread_id));
            // SuspendThread returns the previous suspend count, and the value -1 as a DWORD when
            // it fails.
            if (!thread || SuspendThread(thread.get()) == static_cast<DWORD>(-1))
                fail(L"cannot hold the installer's window thread");
            // Posted messages are taken out in the order in which they were posted, so Install has
            // to come before Close.
            PostMessageW(c.cmdInstall, BM_CLICK, 0, 0);
            PostMessageW(c.main, WM_SYSCOMMAND, SC_CLOSE, 0);
            // Without this the installer's window thread would stay suspended, and the steps that
            // follow would run into their timeouts.
            ResumeThread(thread.get());
        } else if (s == L"post-close") {
            need_target(s);
            // As another program closes it (taskkill without /F): WM_CLOSE
            // to the installer's window as soon as it exists, shown or not.
            // A silent run's window lives as long as its installation.
            DWORD start = GetTickCount();
            HWND main = nullptr;
            while (!main) {
                // The window is looked up by its class without a test for visibility, because a
                // silent run does not show it.
                for (HWND w : top_windows(t.pid))
                    if (class_name(w) == L"GlyphaneInstaller")
                        main = w;
                DWORD code = 0;
                // An exit is looked for only while no window has been found; it means that the
                // message can no longer be delivered.
                if (!main && has_exited(t, &code))
                    fail(L"expected the installer's window to close, saw the installer exit "
                         L"with code " +
                         std::to_wstring(code) + L" first");
                if (GetTickCount() - start > timeout_ms())
                    fail(L"expected the installer's window, saw none");
            }
            print_press(L"Close (WM_CLOSE)");
            PostMessageW(main, WM_CLOSE, 0, 0);
        } else if (s == L"remember") {
            need_window(s);
            // The snapshot is a comparable text, so a later unchanged step can print both states
            // when they differ. A remember step has to come before unchanged.
            remembered = snapshot(c);
        } else if (s == L"unchanged") {
            need_window(s);
            std::wstring now = snapshot(c);
            // Compared once, without retries, so the window must have settled before this step
            // runs.
            if (now != remembered)
                fail(L"expected the window as it was:\n" + remembered + L"saw:\n" + now);
        } else if (s == L"no-box") {
            int ms = std::stoi(arg(s));
            need_target(s);
            DWORD start = GetTickCount();
            // Runs for the full time when nothing happens, since the absence of a box can be shown
            // only by waiting. An exit is a failure too, because an ended installer could not show
            // a box.
            while (GetTickCount() - start < DWORD(ms)) {
                for (HWND w : top_windows(t.pid))
                    if (class_name(w) == L"#32770" && IsWindowVisible(w))
                        fail(L"expected no message box, saw " + quoted(window_text(w)));
                DWORD code;
                if (has_exited(t, &code))
                    fail(L"expected the installer to keep running, saw it exit with code " +
                         std::to_wstring(code));
                pump_briefly();
            }
        } else if (s == L"exit" || s == L"exit-unseen") {
            // Read as an unsigned decimal number, as exit codes are DWORDs; a cancelled run, for
            // instance, is expected with 1602.
            DWORD want = std::wcstoul(arg(s).c_str(), nullptr, 10);
            DWORD code = exit_code(s, s == L"exit-unseen");
            // Printed before the comparison, so the code is in the output even when it is not the
            // expected one.
            say(L"exit: " + std::to_wstring(code));
            if (code != want)
                fail(L"exit code: expected " + std::to_wstring(want) + L", saw " +
                     std::to_wstring(code));
        } else if (s == L"broadcasts") {
            int want = std::stoi(arg(s));
            // A posted broadcast arrives asynchronously; give it a moment.
            DWORD start = GetTickCount();
            // The full 300 ms are spent even when the count is already right, so that a surplus
            // broadcast is noticed as well.
            while (GetTickCount() - start < 300)
                pump_briefly();
            // The count covers the whole run up to here, not just the time since the last
            // broadcasts step.
            if (broadcasts_seen() != want || odd_broadcasts_seen() != 0)
                fail(L"plug-in-change broadcasts: expected " + std::to_wstring(want) +
                     L" with wParam 0 and lParam 0, saw " + std::to_wstring(broadcasts_seen()) +
                     L" (" + std::to_wstring(odd_broadcasts_seen()) + L" with other parameters)");
        } else if (s == L"rect") {
            need_target(s);
            RECT all{};
            for (HWND w : top_windows(t.pid)) {
                if (!IsWindowVisible(w))
                    continue;
                RECT r;
                GetWindowRect(w, &r);
                // UnionRect passes over an empty rectangle, so the first window sets the frame and
                // later ones widen it. A window from (100,100) to (500,400) and a box from
                // (450,350) to (700,500) give "600x400+100+100".
                UnionRect(&all, &all, &r);
            }
            if (IsRectEmpty(&all))
                fail(L"expected a visible window to frame, saw none");
            say(L"rect: " + std::to_wstring(all.right - all.left) + L"x" +
                std::to_wstring(all.bottom - all.top) + L"+" + std::to_wstring(all.left) + L"+" +
                std::to_wstring(all.top));
        } else {
            // Step names are looked at only when their turn comes, so the steps before a
            // misspelled one have already run.
            fail(L"unknown step " + quoted(s));
        }
    }
};

} // namespace

// A mode is taken only with its exact number of arguments, or at least one step for run;
// everything else ends in the usage text and 2.
int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"road")
        return road(argv[2]);
    if (argc == 3 && std::wstring(argv[1]) == L"road-remove")
        return road_remove(argv[2]);
    if (argc == 5 && std::wstring(argv[1]) == L"reg")
        return reg_value(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::wstring(argv[1]) == L"key")
        return key_exists(argv[2], argv[3]);
    if (argc == 3 && std::wstring(argv[1]) == L"class")
        return class_file(argv[2]);
    if (argc == 4 && std::wstring(argv[1]) == L"terminate")
        return terminate(argv[2], argv[3]);
    if (argc >= 3 && std::wstring(argv[1]) == L"run") {
        // Started before the first step, so that broadcasts from the very beginning of the run are
        // counted.
        start_broadcast_listener();
        runner r;
        r.args.assign(argv + 2, argv + argc);
        // The index moves past the step name before step runs, so arg() finds the step's first
        // argument. With "press Yes exit 0" the loop takes index 0, press takes index 1, and the
        // next round starts at index 2 with exit.
        while (r.next < r.args.size())
            r.step(r.args[r.next++]);
        return 0;
    }
    return usage();
}
