#include "frmInstaller.h"

#include "platform/box_title.h"
#include "controls.h"
#include "platform/resource_ids.h"
#include "platform/exit_codes.h"
#include "installation/host_entry.h"
#include "flows/install_sequence.h"
#include "platform/end_program.h"
#include "platform/install_log.h"

namespace {

// Client area of the window, in twips.
const int client_width = 4575;
const int client_height = 2535;

enum class kind {
    label,
    hidden_label,
    text_box,
    frame,
    fill,
    line_shadow,
    line_white,
    button,
    default_button
};

struct control_row {
    HWND frmInstaller::*slot;
    int id;
    kind what;
    int left, top, width, height; // twips; a line is one pixel high
    const wchar_t* text;
    int tab; // -1: takes no place in the tab order
};

// In tab order, which is the order of creation: the window's z-order is its
// tab order. Shape2 follows its container.
constexpr control_row layout[] = {
    {nullptr, ID_LBLINFO0, kind::label, 120, 120, 4335, 255,
     L"The installer will install Glyphane into the following directory:", 0},
    {&frmInstaller::txtDir, ID_TXTDIR, kind::text_box, 120, 480, 4335, 285, L"", 1},
    {nullptr, ID_LBLINFO1, kind::label, 120, 960, 4335, 255,
     L"Please click \"Install\" to install or \"Cancel\" to exit setup.", 2},
    {&frmInstaller::cmdInstall, ID_CMDINSTALL, kind::default_button, 3480, 2160, 975, 315,
     L"Install", 3},
    {&frmInstaller::cmdCancel, ID_CMDCANCEL, kind::button, 2400, 2160, 975, 315, L"Cancel", 4},
    {&frmInstaller::Label1, ID_LABEL1, kind::label, 0, 2160, 2295, 375,
     L"Thanks to Quelby for creating this Installer.", 5},
    {&frmInstaller::lblStatus, ID_LBLSTATUS, kind::hidden_label, 120, 1730, 4215, 255, L"Status: ",
     6},
    {&frmInstaller::Picture1, ID_PICTURE1, kind::frame, 120, 1200, 4335, 350, L"", 7},
    {&frmInstaller::Shape2, ID_SHAPE2, kind::fill, 0, 0, 4290, 330, L"", -1},
    {&frmInstaller::Line1, ID_LINE1, kind::line_shadow, 0, 2040, 4560, 0, L"", -1},
    {&frmInstaller::Line2, ID_LINE2, kind::line_white, 0, 2060, 4560, 0, L"", -1},
};

constexpr bool rows_in_tab_order() {
    int last = -1;
    for (const control_row& row : layout) {
        if (row.tab < 0)
            continue;
        if (row.tab != last + 1)
            return false;
        last = row.tab;
    }
    return true;
}
static_assert(rows_in_tab_order(), "the rows are created in tab order");

struct class_and_style {
    const wchar_t* cls;
    DWORD style;
    DWORD ex_style;
};

class_and_style window_kind(kind what) {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    switch (what) {
    case kind::label:
        return {L"Static", child | SS_LEFT | SS_NOPREFIX, 0};
    case kind::hidden_label:
        return {L"Static", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0};
    case kind::text_box:
        return {L"Edit", child | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case kind::frame:
        return {L"Static", child | WS_DISABLED | WS_CLIPCHILDREN, WS_EX_CLIENTEDGE};
    case kind::fill:
        return {GLYPHANE_FILL_CLASS, child, 0};
    case kind::line_shadow:
    case kind::line_white:
        return {L"Static", child, 0};
    case kind::button:
        return {L"Button", child | WS_TABSTOP | BS_PUSHBUTTON, 0};
    case kind::default_button:
        return {L"Button", child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0};
    }
    return {L"Static", child, 0};
}

int twips_to_pixels(int twips, int dpi) {
    return MulDiv(twips, dpi, 1440);
}

// The layout was drawn for MS Sans Serif at 8 points. On Windows that name is
// the bitmap font (SSERIFE.FON at 96 DPI, SSERIFF.FON from 120), not the
// TrueType Microsoft Sans Serif. The labels hold their texts in it with a few
// pixels to spare; the credit line is 1 or 2 pixels shorter than its two
// lines, which costs nothing while its second line has no descender.
HFONT create_font(int dpi_y) {
    HFONT font = CreateFontW(-MulDiv(8, dpi_y, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void create_controls(frmInstaller& form, HINSTANCE instance) {
    // Lives as long as the window, which is as long as the process.
    HFONT font = create_font(form.dpi_y);
    for (const control_row& row : layout) {
        const class_and_style k = window_kind(row.what);
        const bool is_line = row.what == kind::line_shadow || row.what == kind::line_white;
        HWND parent = row.what == kind::fill ? form.Picture1 : form.hwnd;
        HWND child = CreateWindowExW(
            k.ex_style, k.cls, row.text, k.style, twips_to_pixels(row.left, form.dpi_x),
            twips_to_pixels(row.top, form.dpi_y), twips_to_pixels(row.width, form.dpi_x),
            is_line ? 1 : twips_to_pixels(row.height, form.dpi_y), parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance, nullptr);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (row.id == ID_LBLINFO0)
            form.lblInfo[0] = child;
        else if (row.id == ID_LBLINFO1)
            form.lblInfo[1] = child;
        else
            form.*row.slot = child;
    }
}

// Outside a dialog nothing keeps the default-button look on the push button
// that has the focus (Wine's IsDialogMessageW even resets it after Tab), so
// the window does it after every message: Enter on Cancel is Cancel.
HWND default_button(const frmInstaller& form) {
    return GetFocus() == form.cmdCancel ? form.cmdCancel : form.cmdInstall;
}

void show_default_button(const frmInstaller& form) {
    HWND want = default_button(form);
    for (HWND button : {form.cmdInstall, form.cmdCancel}) {
        const LONG type = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
        const LONG wanted = button == want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if (type != wanted)
            SendMessageW(button, BM_SETSTYLE, wanted, TRUE);
    }
}

void on_command(frmInstaller& form, WORD id, WORD code) {
    if (code == BN_CLICKED && id == ID_CMDINSTALL)
        cmdInstall_Click(form);
    else if (code == BN_CLICKED && id == ID_CMDCANCEL)
        cmdCancel_Click(form);
    // Esc arrives as IDCANCEL, which no control carries: it does nothing.
}

void handle_message(frmInstaller& form, MSG& msg) {
    if (!IsDialogMessageW(form.hwnd, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    show_default_button(form);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* form = reinterpret_cast<frmInstaller*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* created = static_cast<frmInstaller*>(cs->lpCreateParams);
        created->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
    case WM_COMMAND:
        if (form)
            on_command(*form, LOWORD(wparam), HIWORD(wparam));
        return 0;
    case WM_ACTIVATE:
        // A plain window, unlike a dialog, leaves the focus on itself when it
        // is activated again, so that after a message box Enter and typing
        // would reach no control. Keep the focused control across.
        if (form && LOWORD(wparam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(hwnd, focus))
                form->focus_before_deactivation = focus;
            return 0;
        }
        if (form && form->focus_before_deactivation &&
            IsWindowEnabled(form->focus_before_deactivation) && !IsIconic(hwnd)) {
            SetFocus(form->focus_before_deactivation);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    case DM_GETDEFID:
        // Asked by IsDialogMessageW for Enter and when the focus moves.
        if (!form)
            return MAKELRESULT(ID_CMDINSTALL, DC_HASDEFID);
        return MAKELRESULT(GetDlgCtrlID(default_button(*form)), DC_HASDEFID);
    case WM_CTLCOLORSTATIC:
        if (form && reinterpret_cast<HWND>(lparam) == form->Line1)
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNSHADOW));
        if (form && reinterpret_cast<HWND>(lparam) == form->Line2)
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_CLOSE:
        if (form && form->installing) {
            form->close_held = true;
            return 0;
        }
        log_line(L"the window was closed");
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_DESTROY:
        // The close button; on success the program has ended before this.
        PostQuitMessage(form ? leaving_exit_code(*form) : exit_cancelled);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

bool register_classes(HINSTANCE instance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_INSTALLER), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_INSTALLER),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = GLYPHANE_WINDOW_CLASS;
    if (!RegisterClassExW(&wc))
        return false;

    // The progress fill: nothing but its class brush, the active title bar.
    WNDCLASSEXW fill = {};
    fill.cbSize = sizeof fill;
    fill.lpfnWndProc = DefWindowProcW;
    fill.hInstance = instance;
    fill.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_ACTIVECAPTION + 1);
    fill.lpszClassName = GLYPHANE_FILL_CLASS;
    return RegisterClassExW(&fill) != 0;
}

HWND create_window(frmInstaller& form, HINSTANCE instance) {
    HDC screen = GetDC(nullptr);
    form.dpi_x = GetDeviceCaps(screen, LOGPIXELSX);
    form.dpi_y = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT frame = {0, 0, twips_to_pixels(client_width, form.dpi_x),
                  twips_to_pixels(client_height, form.dpi_y)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    return CreateWindowExW(0, GLYPHANE_WINDOW_CLASS, L"Glyphane by Zarvik Installer", style, left,
                           top, width, height, nullptr, nullptr, instance, &form);
}

} // namespace

int leaving_exit_code(const frmInstaller& form) {
    return form.failed ? exit_failed : exit_cancelled;
}

void set_fill_width(frmInstaller& form, int twips) {
    RECT r;
    GetClientRect(form.Shape2, &r);
    SetWindowPos(form.Shape2, nullptr, 0, 0, twips_to_pixels(twips, form.dpi_x), r.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void set_status(frmInstaller& form, const wchar_t* text) {
    SetWindowTextW(form.lblStatus, text);
}

void repaint_point(frmInstaller& form) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            end_program(static_cast<int>(msg.wParam));
        handle_message(form, msg);
    }
}

void Form_Load(frmInstaller& form) {
    // The window is still hidden: the box stands alone, so it has no owner.
    const wchar_t question[] = L"This will install Glyphane by Zarvik.\r\nDo you want to continue?";
    if (!form.silent &&
        MessageBoxW(nullptr, question, box_title, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        log_answer(question, L"No");
        DestroyWindow(form.hwnd);
        end_program(exit_cancelled);
    }
    if (!form.silent)
        ShowWindow(form.hwnd, SW_SHOW);
    SetFocus(form.txtDir);
    set_fill_width(form, 10);

    form.sPluginDir = read_plugin_dir();
    SetWindowTextW(form.txtDir, form.sPluginDir.c_str());
}

void cmdCancel_Click(frmInstaller& form) {
    // Nobody sees a silent run's window: a click there is no user's cancel.
    if (form.silent)
        return;
    const wchar_t question[] =
        L"This will abort the installation of Glyphane plugin\r\nDo really want to quit?";
    if (MessageBoxW(form.hwnd, question, box_title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
        IDYES) {
        log_answer(question, L"Yes");
        end_program(leaving_exit_code(form));
    }
}

void cmdInstall_Click(frmInstaller& form) {
    if (form.installing)
        return;
    form.installing = true;
    // The text box is about to be disabled; the focus must not go with it.
    if (GetFocus() == form.txtDir || !GetFocus())
        SetFocus(form.cmdInstall);
    EnableWindow(form.lblInfo[0], FALSE);
    EnableWindow(form.txtDir, FALSE);
    ShowWindow(form.lblStatus, SW_SHOW);
    SetWindowTextW(form.lblInfo[1], L"Please wait... Installing");
    if (run_installation(*form.view, form.sPluginDir))
        end_program(exit_success);
    form.installing = false;
    if (form.close_held)
        end_program(leaving_exit_code(form));
}

namespace {

// The window's side of the install sequence.
class form_view final : public install_view {
  public:
    explicit form_view(frmInstaller& form) : form_(form) {}
    void status(const wchar_t* text) override { set_status(form_, text); }
    void fill(int twips) override { set_fill_width(form_, twips); }
    void catch_up() override { repaint_point(form_); }

    void installed() override {
        EnableWindow(form_.lblInfo[1], FALSE);
        if (!form_.silent && !form_.close_held)
            MessageBoxW(form_.hwnd,
                        L"Installed successfully!\r\nPlease close all the conversation windows "
                        L"and reopen them to have your plugin list updated...",
                        L"Success!", MB_OK | MB_ICONINFORMATION);
        ShowWindow(form_.hwnd, SW_HIDE);
        DestroyWindow(form_.hwnd);
    }

    void failed(const std::wstring& text) override {
        form_.failed = true;
        const bool shown = !form_.silent && !form_.close_held;
        log_error_box(text, shown);
        if (shown)
            MessageBoxW(form_.hwnd, text.c_str(), L"Error!", MB_OK | MB_ICONEXCLAMATION);
    }

  private:
    frmInstaller& form_;
};

// Without its window the installer can neither ask nor go on (Wine with no
// display, a desktop that refuses windows): the failure is said in the log,
// and in a box where one can still be shown.
int window_failed(bool silent) {
    const failure bad = last_error();
    const std::wstring text = L"The installer's window could not be created: error " +
                              std::to_wstring(bad.number) + L": " + bad.description;
    log_line(text);
    if (!silent)
        MessageBoxW(nullptr, text.c_str(), box_title, MB_OK | MB_ICONERROR);
    return exit_failed;
}

} // namespace

int run_form(HINSTANCE instance, bool silent) {
    if (!register_classes(instance))
        return window_failed(silent);
    static frmInstaller form;
    static form_view view(form);
    form.view = &view;
    form.silent = silent;
    if (!create_window(form, instance))
        return window_failed(silent);
    create_controls(form, instance);
    Form_Load(form);
    if (form.silent) {
        // Success ends the program inside; a failure comes back here.
        cmdInstall_Click(form);
        return exit_failed;
    }

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        handle_message(form, msg);
    return static_cast<int>(msg.wParam);
}
