#include "gui/win32/win32_platform.h"

#include <commdlg.h>

#include <string_view>
#include <vector>

#include "gui/controls.h"
#include "gui/file_filters.h"
#include "gui/win32/wide_text.h"

namespace gui::win32 {

using common::text_to_wide;
using common::utf8_prefix;
using common::wide_to_utf8;
using gui::DefaultAnswer;
using gui::FileFilter;
using gui::OPEN_FILE_FILTERS;

namespace {

constexpr const wchar_t* OPEN_DEFAULT_EXTENSION = L"*";
// The chosen path's buffer, in characters with the terminator: the longest
// path Windows knows, so a chosen path is taken whole. A longer choice makes
// the dialog fail, which counts as no choice, never as a shortened path.
constexpr DWORD OPEN_PATH_CHARS = 32768;

// The log's font: fixed pitch, so the histogram's columns line up, and tall
// enough that accented capitals stay readable.
constexpr const wchar_t* LOG_FONT_FACE = L"Courier New";
constexpr int LOG_FONT_POINTS = 9;
constexpr int POINTS_PER_INCH = 72;

// The filters as the open-file dialog takes them: label and pattern of each,
// every text ended by a null character, and one more after the last. Windows
// matches the patterns in either case.
std::wstring open_filter_list() {
    std::wstring list;
    for (const FileFilter& filter : OPEN_FILE_FILTERS) {
        for (std::string_view text : {filter.label, filter.pattern}) {
            list += text_to_wide(std::string(text));
            list += L'\0';
        }
    }
    list += L'\0';
    return list;
}

} // namespace

Win32Platform::~Win32Platform() {
    if (log_font_ != nullptr) {
        DeleteObject(log_font_);
    }
}

void Win32Platform::bind_dialog(HWND dialog) {
    dialog_ = dialog;
    set_log_font();
}

void Win32Platform::set_log_font() {
    if (log_font_ == nullptr) {
        HDC screen = GetDC(nullptr);
        int height = -MulDiv(LOG_FONT_POINTS, GetDeviceCaps(screen, LOGPIXELSY), POINTS_PER_INCH);
        ReleaseDC(nullptr, screen);
        log_font_ = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                FIXED_PITCH | FF_MODERN, LOG_FONT_FACE);
    }
    if (log_font_ != nullptr) {
        SendDlgItemMessageW(dialog_, IDC_LOG, WM_SETFONT, reinterpret_cast<WPARAM>(log_font_),
                            TRUE);
    }
}

void Win32Platform::set_window_title(const std::string& title) {
    SetWindowTextW(dialog_, text_to_wide(title).c_str());
}

void Win32Platform::set_control_text(int id, const std::string& text) {
    SetDlgItemTextW(dialog_, id, text_to_wide(text).c_str());
}

std::string Win32Platform::get_control_text(int id, int buffer_chars) {
    if (buffer_chars <= 0) {
        return std::string();
    }
    // Read the whole text, then keep what a buffer of buffer_chars would
    // hold: counted in characters, never half a character.
    int length = GetWindowTextLengthW(GetDlgItem(dialog_, id));
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    GetDlgItemTextW(dialog_, id, buffer.data(), length + 1);
    std::string text = wide_to_utf8(std::wstring(buffer.data()));
    return utf8_prefix(text, static_cast<std::size_t>(buffer_chars - 1));
}

void Win32Platform::check_radio_button(int first_id, int last_id, int checked_id) {
    CheckRadioButton(dialog_, first_id, last_id, checked_id);
}

bool Win32Platform::is_button_checked(int id) {
    return IsDlgButtonChecked(dialog_, id) == BST_CHECKED;
}

void Win32Platform::enable_control(int id, bool enabled) {
    HWND control = GetDlgItem(dialog_, id);
    // A disabled window loses the focus, and a dialog left without one takes
    // no key at all (Enter, Escape): the control that had it gets it back
    // with its enabling.
    if (!enabled && focus_before_disabling_ == 0 && GetFocus() == control) {
        focus_before_disabling_ = id;
    }
    EnableWindow(control, enabled ? TRUE : FALSE);
    if (enabled && id == focus_before_disabling_) {
        focus_before_disabling_ = 0;
        if (GetFocus() == nullptr) {
            set_focus(id);
        }
    }
}

void Win32Platform::set_focus(int id) {
    // Through the dialog manager, so the default button follows the focus.
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog_, id)), TRUE);
}

void Win32Platform::list_add_string(int id, const std::string& text) {
    std::wstring wide = log_text_to_wide(text);
    SendDlgItemMessageW(dialog_, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

int Win32Platform::list_get_count(int id) {
    return static_cast<int>(SendDlgItemMessageW(dialog_, id, LB_GETCOUNT, 0, 0));
}

void Win32Platform::list_set_top_index(int id, int index) {
    SendDlgItemMessageW(dialog_, id, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}

void Win32Platform::list_repaint_now(int id) {
    // The run holds the thread, so nothing is painted unless asked for now:
    // UpdateWindow sends WM_PAINT straight to the list box.
    UpdateWindow(GetDlgItem(dialog_, id));
    // A look at the queue, taking nothing from it, tells Windows that the
    // program is alive: a long run is not shown as "not responding", and no
    // command of the user is acted on before the run ends.
    MSG pending;
    PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD);
}

void Win32Platform::list_reset(int id) {
    SendDlgItemMessageW(dialog_, id, LB_RESETCONTENT, 0, 0);
}

void Win32Platform::list_set_horizontal_extent(int id, int pixels) {
    SendDlgItemMessageW(dialog_, id, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(pixels), 0);
}

bool Win32Platform::ask_yes_no(const std::string& title, const std::string& text,
                               DefaultAnswer default_answer) {
    // No owner window: the box stands on its own, above every window. The
    // second button, No, is the default of a question that would destroy a file.
    const UINT default_button = default_answer == DefaultAnswer::No ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
    int answer = MessageBoxW(nullptr, text_to_wide(text).c_str(), text_to_wide(title).c_str(),
                             MB_YESNO | default_button | MB_SYSTEMMODAL);
    // Nothing is overwritten or started without a clear Yes: a box that
    // could not be shown (0) counts as No.
    return answer == IDYES;
}

std::string Win32Platform::open_file_dialog(const std::string& initial_folder) {
    std::vector<wchar_t> path(OPEN_PATH_CHARS, L'\0');
    std::wstring folder = text_to_wide(initial_folder);
    const std::wstring filters = open_filter_list();

    OPENFILENAMEW request{};
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    // Owned by the dialog, so no command reaches the dialog while the user
    // chooses: a run cannot start in the middle of a browse.
    request.hwndOwner = dialog_;
    // No filter index: the dialog opens with the first filter, every file.
    request.lpstrFilter = filters.c_str();
    request.lpstrFile = path.data();
    request.nMaxFile = OPEN_PATH_CHARS;
    request.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    request.Flags = OFN_HIDEREADONLY;
    request.lpstrDefExt = OPEN_DEFAULT_EXTENSION;
    if (!GetOpenFileNameW(&request)) {
        return std::string();
    }
    return wide_to_utf8(std::wstring(path.data()));
}

void Win32Platform::end_dialog(int result) {
    EndDialog(dialog_, result);
}

std::string Win32Platform::current_folder() {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) {
        return std::string();
    }
    std::vector<wchar_t> buffer(needed, L'\0');
    DWORD written = GetCurrentDirectoryW(needed, buffer.data());
    if (written == 0 || written >= needed) {
        return std::string();
    }
    return wide_to_utf8(std::wstring(buffer.data(), written));
}

std::string Win32Platform::absolute_path(const std::string& path) {
    std::wstring wide = text_to_wide(path);
    DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return path; // no full form (a malformed name): the run reports it
    }
    std::vector<wchar_t> buffer(needed, L'\0');
    DWORD written = GetFullPathNameW(wide.c_str(), needed, buffer.data(), nullptr);
    if (written == 0 || written >= needed) {
        return path;
    }
    return wide_to_utf8(std::wstring(buffer.data(), written));
}

} // namespace gui::win32
