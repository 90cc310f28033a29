// The real bobinalix dialog under Windows (Wine): made from the real template
// by the real dialog procedure, in this process, and driven from a second
// thread the way a user would drive it. Prints one "PASS name" or
// "FAIL name: why" line per check; the exit code is 1 when a check failed.
//
//   dialog_test.exe [screenshot-marker]
// With a marker path, the test writes that file once the log shows a whole
// WAV-to-K7 run and waits (at most 30 s) for it to be deleted: the script
// takes its screenshot meanwhile.

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "gui/controls.h"
#include "gui/dialog.h"
#include "gui/dialog_template.h"
#include "gui/win32/dialog_proc.h"
#include "gui/win32/icon.h"
#include "gui/win32/wide_text.h"
#include "gui/win32/win32_platform.h"

using namespace common;
using namespace gui::win32;
using namespace gui;

namespace fs = std::filesystem;

namespace {

constexpr DWORD POLL_MS = 10;
constexpr DWORD WAIT_MS = 20000; // for a window, a run or an answer
constexpr DWORD SEND_TIMEOUT_MS = 30000;
constexpr DWORD SCREENSHOT_WAIT_MS = 30000;

constexpr const char* TITLE_PREFIX = " BOBINALIX - Conversion de cassettes Hector - Version ";
constexpr const char* DONE_LINE = "Conversion terminée sans erreur";
constexpr const char* CANCELLED_LINE = "Conversion abandonnée par l'utilisateur";
constexpr const char* FAILED_LINE = "Conversion abandonnée pour cause d'erreur.";
constexpr const char* FULL_BLOCK_UTF8 = "\xE2\x96\x88";

// ---------------------------------------------------------------- results

struct Results {
    int passed = 0;
    int failed = 0;

    void check(bool ok, const std::string& name, const std::string& why = {}) {
        std::string line = ok ? "PASS " + name : "FAIL " + name + ": " + why;
        line += "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        (ok ? passed : failed) += 1;
    }
    void equal(const std::string& actual, const std::string& expected, const std::string& name) {
        check(actual == expected, name, "got [" + actual + "], expected [" + expected + "]");
    }
};

// ---------------------------------------------------------------- files

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A small tape: a 5-byte block ending in 0xFE followed by a 1-byte block
// (the long sync tone between them), a 256-byte block (length byte 0) and a
// 3-byte block.
std::string fixture_k7() {
    std::string k7;
    k7 += std::string("\x05\x10\x20\x30\x40\xFE", 6);
    k7 += std::string("\x01\x7F", 2);
    k7 += '\0';
    for (int i = 0; i < 256; ++i) {
        k7 += static_cast<char>((i * 37 + 11) & 0xFF);
    }
    k7 += std::string("\x03\x00\xFF\x55", 4);
    return k7;
}

std::string utf8_of(const fs::path& path) {
    return wide_to_utf8(path.wstring());
}

// ---------------------------------------------------------------- windows

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::string text_of(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(window, buffer.data(), length + 1);
    return wide_to_utf8(buffer.data());
}

// The visible dialog-class windows of a thread.
std::vector<HWND> thread_dialogs(DWORD thread) {
    std::vector<HWND> found;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM param) -> BOOL {
            if (IsWindowVisible(window) && class_of(window) == L"#32770") {
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

bool wait_until(const std::function<bool()>& condition, DWORD timeout_ms = WAIT_MS) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeout_ms) {
            return false;
        }
        Sleep(POLL_MS);
    }
    return true;
}

// What the driver thread knows of the dialog it drives.
struct Driver {
    Results& results;
    DWORD ui_thread = 0;
    HWND dialog = nullptr;
    fs::path folder;    // the current folder of the test, a fresh one
    std::string marker; // screenshot marker, or empty

    LRESULT send(HWND window, UINT message, WPARAM w = 0, LPARAM l = 0) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, message, w, l, SMTO_NORMAL, SEND_TIMEOUT_MS, &result);
        return static_cast<LRESULT>(result);
    }
    HWND item(int id) const { return GetDlgItem(dialog, id); }
    // A click on a button, as the button reports it to the dialog.
    void click(HWND owner, int id) {
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(owner, id)));
    }
    void click(int id) { click(dialog, id); }
    void set_text(int id, const std::string& text) {
        std::wstring wide = text_to_wide(text);
        send(item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    std::string text(int id) { return text_of(item(id)); }
    void choose_direction(int id) {
        send(item(IDC_WAV_TO_K7), BM_SETCHECK, id == IDC_WAV_TO_K7 ? BST_CHECKED : BST_UNCHECKED);
        send(item(IDC_K7_TO_WAV), BM_SETCHECK, id == IDC_K7_TO_WAV ? BST_CHECKED : BST_UNCHECKED);
    }

    std::vector<std::string> log() {
        HWND list = item(IDC_LOG);
        std::vector<std::string> lines;
        int count = static_cast<int>(send(list, LB_GETCOUNT));
        for (int i = 0; i < count; ++i) {
            int length = static_cast<int>(send(list, LB_GETTEXTLEN, static_cast<WPARAM>(i)));
            if (length < 0) {
                break; // emptied meanwhile
            }
            std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
            send(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.data()));
            lines.push_back(wide_to_utf8(buffer.data()));
        }
        return lines;
    }

    // A Yes/No question box of the UI thread: a dialog other than ours with
    // both a Yes and a No button.
    HWND question_box() {
        for (HWND window : thread_dialogs(ui_thread)) {
            if (window != dialog && GetDlgItem(window, IDYES) != nullptr &&
                GetDlgItem(window, IDNO) != nullptr) {
                return window;
            }
        }
        return nullptr;
    }
    // The open-file dialog: a dialog of the UI thread owned by ours.
    HWND file_dialog() {
        for (HWND window : thread_dialogs(ui_thread)) {
            if (window != dialog && GetDlgItem(window, IDYES) == nullptr) {
                return window;
            }
        }
        return nullptr;
    }
};

// One question as the user saw it.
struct Asked {
    std::string title;
    std::string text;
    bool topmost = false;
    bool owned = false;
    int default_button = 0;
};

// The texts of the static controls of a message box, joined.
std::string box_text(HWND box) {
    std::string text;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            if (class_of(child) == L"Static") {
                *reinterpret_cast<std::string*>(param) += text_of(child);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

// Clicks execute, answers each question from `answers` (true: Yes) by the
// button's id, and waits until the run's closing line is in the log and the
// input controls are enabled again. Returns the questions seen, and the log
// lines the run added in `lines`.
std::vector<Asked> run_and_answer(Driver& d, const std::vector<bool>& answers,
                                  std::vector<std::string>& lines,
                                  const std::function<void()>& while_asked = {}) {
    std::vector<Asked> asked;
    std::size_t before = d.log().size();
    d.click(IDC_EXECUTE);
    auto closing = [](const std::string& line) {
        return line == DONE_LINE || line == CANCELLED_LINE || line == FAILED_LINE;
    };
    bool ended = wait_until([&] {
        if (HWND box = d.question_box()) {
            Asked q{text_of(box), box_text(box),
                    (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0,
                    GetWindow(box, GW_OWNER) != nullptr};
            for (int id : {IDYES, IDNO}) {
                LONG kind = GetWindowLongW(GetDlgItem(box, id), GWL_STYLE) & BS_TYPEMASK;
                if (kind == BS_DEFPUSHBUTTON) {
                    q.default_button = id;
                }
            }
            if (while_asked) {
                while_asked();
            }
            bool yes = asked.size() < answers.size() && answers[asked.size()];
            asked.push_back(q);
            PostMessageW(GetDlgItem(box, yes ? IDYES : IDNO), BM_CLICK, 0, 0);
            wait_until([&] { return !IsWindow(box) || !IsWindowVisible(box); });
            return false;
        }
        if (!IsWindow(d.dialog)) {
            return true; // a quit asked during the run has ended the dialog
        }
        if (!IsWindowEnabled(d.item(IDC_FILE_PATH))) {
            return false;
        }
        std::vector<std::string> now = d.log();
        return now.size() > before && closing(now.back());
    });
    std::vector<std::string> all = d.log();
    lines.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())),
                 all.end());
    if (!ended) {
        lines.push_back("(the run did not end)");
    }
    return asked;
}

std::string last_lines(const std::vector<std::string>& lines, std::size_t n) {
    std::string joined;
    for (std::size_t i = lines.size() >= n ? lines.size() - n : 0; i < lines.size(); ++i) {
        joined += lines[i] + "|";
    }
    return joined;
}

// How a run's last two lines read through last_lines: an empty line, then
// the closing line.
std::string ending(const char* closing) {
    std::string text = "|";
    text += closing;
    text += "|";
    return text;
}

bool contains_line(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& line : lines) {
        if (line == wanted) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- sessions

// The dialog template as stored in the program: the header and every item,
// read from the resource itself, so what is compared is what the template
// says in dialog units, before any control adjusts its own styles.
struct TemplateItem {
    LONG style = 0;
    int id = 0;
    int x = 0, y = 0, w = 0, h = 0;
    std::wstring cls;
    std::string text;
};
struct DialogTemplate {
    LONG style = 0;
    int x = 0, y = 0, w = 0, h = 0;
    std::string title;
    int font_points = 0;
    std::string font;
    std::vector<TemplateItem> items;
};

class TemplateReader {
  public:
    explicit TemplateReader(const WORD* at) : at_(at) {}
    WORD word() { return *at_++; }
    LONG dword() {
        DWORD low = word();
        DWORD high = word();
        return static_cast<LONG>(low | (high << 16));
    }
    short coordinate() { return static_cast<short>(word()); }
    std::wstring string() {
        std::wstring text;
        while (WORD c = word()) {
            text += static_cast<wchar_t>(c);
        }
        return text;
    }
    // A name or an ordinal: 0xFFFF then a number, or a string.
    std::wstring name_or_ordinal() {
        if (*at_ == 0xFFFF) {
            ++at_;
            return L"#" + std::to_wstring(word());
        }
        return string();
    }
    void align_dword() {
        if (reinterpret_cast<std::uintptr_t>(at_) % 4 != 0) {
            ++at_;
        }
    }

  private:
    const WORD* at_;
};

bool load_template(DialogTemplate& out) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, DIALOG_TEMPLATE_NAME, MAKEINTRESOURCEW(5)); // RT_DIALOG
    HGLOBAL loaded = found != nullptr ? LoadResource(self, found) : nullptr;
    const WORD* data = loaded != nullptr ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
    if (data == nullptr) {
        return false;
    }
    TemplateReader r(data);
    out.style = r.dword();
    r.dword(); // extended style
    int count = r.word();
    out.x = r.coordinate();
    out.y = r.coordinate();
    out.w = r.coordinate();
    out.h = r.coordinate();
    r.name_or_ordinal(); // menu
    r.name_or_ordinal(); // class
    out.title = wide_to_utf8(r.string());
    if (out.style & DS_SETFONT) {
        out.font_points = r.word();
        out.font = wide_to_utf8(r.string());
    }
    for (int i = 0; i < count; ++i) {
        r.align_dword();
        TemplateItem item;
        item.style = r.dword();
        r.dword(); // extended style
        item.x = r.coordinate();
        item.y = r.coordinate();
        item.w = r.coordinate();
        item.h = r.coordinate();
        item.id = static_cast<short>(r.word());
        item.cls = r.name_or_ordinal();
        item.text = wide_to_utf8(r.name_or_ordinal());
        WORD extra = r.word();
        for (WORD skipped = 0; skipped < (extra + 1) / 2; ++skipped) {
            r.word();
        }
        out.items.push_back(item);
    }
    return true;
}

std::wstring upper(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(towupper(c));
    }
    return text;
}

// The window class and the exact styles that each kind of control of the
// template must have.
struct KindStyle {
    const wchar_t* cls;
    LONG style;
};

KindStyle expected_style(ControlKind kind) {
    constexpr LONG CHILD = WS_CHILD | WS_VISIBLE;
    switch (kind) {
    case ControlKind::GroupBox:
        return {L"BUTTON", CHILD | BS_GROUPBOX | WS_GROUP};
    case ControlKind::PushButton:
        return {L"BUTTON", CHILD | BS_PUSHBUTTON | WS_TABSTOP};
    case ControlKind::DefaultButton:
        return {L"BUTTON", CHILD | BS_DEFPUSHBUTTON | WS_TABSTOP};
    case ControlKind::EditField:
        return {L"EDIT", CHILD | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP};
    case ControlKind::RadioButton:
        return {L"BUTTON", CHILD | BS_AUTORADIOBUTTON | WS_TABSTOP};
    case ControlKind::CheckBox:
        return {L"BUTTON", CHILD | BS_AUTOCHECKBOX | WS_TABSTOP};
    case ControlKind::RightLabel:
        return {L"STATIC", CHILD | SS_RIGHT | WS_GROUP};
    case ControlKind::ListBox:
        return {L"LISTBOX", CHILD | WS_BORDER | WS_VSCROLL | WS_HSCROLL};
    }
    return {L"", 0};
}

// The template "dialogbox" against the table of gui/dialog_template.h,
// control by control, with the exact styles of each kind; then the dialog as
// made from it: the same controls in the same (tab) order, the frame, and
// the defaults of its initialisation.
// The width and height of an icon's picture; 0 x 0 for no icon.
SIZE icon_size(HICON icon) {
    SIZE size{};
    ICONINFO info{};
    if (icon != nullptr && GetIconInfo(icon, &info)) {
        BITMAP bitmap{};
        if (info.hbmColor != nullptr && GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap) != 0) {
            size = {bitmap.bmWidth, bitmap.bmHeight};
        }
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    return size;
}

// The dialog shows the program's icon: the small one in its title bar, the
// big one in Alt+Tab, each at the system's size for it, from the icon
// resource.
void check_icons(Driver& d) {
    auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(d.dialog, GWLP_HINSTANCE));
    struct Kind {
        WPARAM which;
        int width_metric, height_metric;
        const char* name;
    };
    for (Kind kind : {Kind{ICON_SMALL, SM_CXSMICON, SM_CYSMICON, "title bar"},
                      Kind{ICON_BIG, SM_CXICON, SM_CYICON, "Alt+Tab switcher"}}) {
        auto shown = reinterpret_cast<HICON>(d.send(d.dialog, WM_GETICON, kind.which));
        int width = GetSystemMetrics(kind.width_metric);
        int height = GetSystemMetrics(kind.height_metric);
        SIZE size = icon_size(shown);
        // A shared icon: loading it again gives the very same one.
        HANDLE own = LoadImageW(module, MAKEINTRESOURCEW(IDI_BOBINALIX), IMAGE_ICON, width, height,
                                LR_SHARED);
        d.results.check(shown != nullptr && shown == own && size.cx == width && size.cy == height,
                        std::string("the program's icon in the ") + kind.name,
                        std::to_string(size.cx) + " x " + std::to_string(size.cy) + " for " +
                            std::to_string(width) + " x " + std::to_string(height));
    }
}

void check_template(Driver& d) {
    const auto& controls = DIALOG_TEMPLATE;
    constexpr std::size_t CONTROL_COUNT = std::size(DIALOG_TEMPLATE);

    DialogTemplate t;
    if (!load_template(t)) {
        d.results.check(false, "template dialogbox is in the program", "not found");
        return;
    }
    d.results.check(t.x == DIALOG_X && t.y == DIALOG_Y && t.w == DIALOG_W && t.h == DIALOG_H,
                    "template at (30, 20), 345 x 320");
    d.results.check(t.style == static_cast<LONG>(DS_MODALFRAME | DS_SETFONT | WS_POPUP |
                                                 WS_CAPTION | WS_SYSMENU),
                    "template style: caption, system menu, modal frame", std::to_string(t.style));
    d.results.check(t.title == " " && t.font == "MS Sans Serif" && t.font_points == 8,
                    "template title and font", "[" + t.title + "] " + t.font);
    d.results.check(t.items.size() == CONTROL_COUNT, "template holds 15 controls");
    for (std::size_t i = 0; i < t.items.size() && i < CONTROL_COUNT; ++i) {
        const TemplateControl& e = controls[i];
        const KindStyle kind = expected_style(e.kind);
        const TemplateItem& got = t.items[i];
        d.results.check(
            got.id == e.id && upper(got.cls) == kind.cls && got.text == e.text && got.x == e.x &&
                got.y == e.y && got.w == e.w && got.h == e.h && got.style == kind.style,
            "template control " + std::to_string(i) + " \"" + e.text + "\"",
            "id " + std::to_string(got.id) + " [" + got.text + "] at " + std::to_string(got.x) +
                "," + std::to_string(got.y) + " " + std::to_string(got.w) + "x" +
                std::to_string(got.h) + " style " + std::to_string(got.style));
    }

    // The dialog made from it: its children in template order, which is
    // the tab order.
    std::string order;
    std::string wanted_order;
    for (const TemplateControl& e : controls) {
        wanted_order += std::to_string(e.id & 0xFFFF) + " ";
    }
    for (HWND child = GetWindow(d.dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        order += std::to_string(GetDlgCtrlID(child) & 0xFFFF) + " ";
    }
    d.results.equal(order, wanted_order, "the dialog's controls in template order");
    d.results.check(d.text(IDC_ZERO_LEVEL) == "128" && d.text(IDC_NOISE) == "10" &&
                        d.text(IDC_FILE_PATH).empty(),
                    "initial texts: empty path, 128 and 10");

    std::string title = text_of(d.dialog);
    bool dated = title.size() == std::string(TITLE_PREFIX).size() + 10 &&
                 title.compare(0, std::string(TITLE_PREFIX).size(), TITLE_PREFIX) == 0 &&
                 title[title.size() - 6] == '.' && title[title.size() - 3] == '.';
    d.results.check(dated, "window title with the version", title);

    LONG style = GetWindowLongW(d.dialog, GWL_STYLE);
    LONG ex_style = GetWindowLongW(d.dialog, GWL_EXSTYLE);
    d.results.check((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) &&
                        (ex_style & WS_EX_DLGMODALFRAME) && GetMenu(d.dialog) == nullptr &&
                        GetWindow(d.dialog, GW_OWNER) == nullptr,
                    "dialog frame: caption, system menu, modal frame, no menu, no owner");
    RECT client{};
    GetClientRect(d.dialog, &client);
    RECT size{0, 0, DIALOG_W, DIALOG_H};
    MapDialogRect(d.dialog, &size);
    d.results.check(client.right == size.right && client.bottom == size.bottom,
                    "dialog client area is 345 x 320 dialog units");

    d.results.check(IsDlgButtonChecked(d.dialog, IDC_WAV_TO_K7) == BST_CHECKED &&
                        IsDlgButtonChecked(d.dialog, IDC_K7_TO_WAV) == BST_UNCHECKED &&
                        IsDlgButtonChecked(d.dialog, IDC_PHASE) == BST_UNCHECKED,
                    "initially wav>k7 selected, phase inversion unticked");
    GUITHREADINFO gui{};
    gui.cbSize = sizeof(gui);
    GetGUIThreadInfo(d.ui_thread, &gui);
    d.results.check(gui.hwndFocus == d.item(IDC_BROWSE), "the focus starts on Parcourir...");
    d.results.check(d.send(d.item(IDC_LOG), LB_GETHORIZONTALEXTENT) == 800,
                    "log horizontal extent is 800 pixels");

    // The log's font: fixed pitch, and no smaller than the dialog's own.
    HFONT log_font = reinterpret_cast<HFONT>(d.send(d.item(IDC_LOG), WM_GETFONT));
    HFONT dialog_font = reinterpret_cast<HFONT>(d.send(d.dialog, WM_GETFONT));
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dialog_font);
    TEXTMETRICW dialog_metrics{};
    GetTextMetricsW(dc, &dialog_metrics);
    SelectObject(dc, log_font);
    TEXTMETRICW log_metrics{};
    GetTextMetricsW(dc, &log_metrics);
    SIZE narrow{}, wide{};
    GetTextExtentPoint32W(dc, L"iiiiiiii", 8, &narrow);
    GetTextExtentPoint32W(dc, L"MMMMMMMM", 8, &wide);
    // The bar must be a real glyph of the font, not its default character.
    const wchar_t shown[] = {LOG_BAR_SHOWN, L'\u00e9', L'\u00c9'};
    WORD glyphs[3] = {};
    DWORD mapped = GetGlyphIndicesW(dc, shown, 3, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    d.results.check(log_font != nullptr && log_font != dialog_font && narrow.cx == wide.cx,
                    "log font is fixed pitch",
                    std::to_string(narrow.cx) + " vs " + std::to_string(wide.cx));
    d.results.check(mapped == 3 && glyphs[0] != 0xFFFF && glyphs[1] != 0xFFFF &&
                        glyphs[2] != 0xFFFF,
                    "log font draws the full block and accented letters", wide_to_utf8(face));
    d.results.check(log_metrics.tmHeight >= dialog_metrics.tmHeight, "log font is readable",
                    std::to_string(log_metrics.tmHeight) + " px against " +
                        std::to_string(dialog_metrics.tmHeight));
    check_icons(d);
}

// Both directions on a tape whose name has accents: K7 to WAV, the overwrite
// question answered No, then WAV to K7 on a copy of the recording, which must
// give the tape back byte for byte.
void check_conversions(Driver& d) {
    const fs::path k7 = d.folder / L"cassette \u00e9t\u00e9.k7";
    const fs::path wav = d.folder / L"cassette \u00e9t\u00e9.wav";
    const fs::path copy = d.folder / L"copie \u00e8.wav";
    const fs::path copy_k7 = d.folder / L"copie \u00e8.k7";
    write_file(k7, fixture_k7());

    d.set_text(IDC_FILE_PATH, utf8_of(k7));
    d.choose_direction(IDC_K7_TO_WAV);
    d.set_text(IDC_ZERO_LEVEL, "128");
    std::vector<std::string> lines;
    std::vector<Asked> asked = run_and_answer(d, {}, lines);
    d.results.check(asked.empty(), "k7>wav to a new file asks nothing");
    d.results.check(!lines.empty() && lines.front().empty(),
                    "a run's log begins with an empty line");
    d.results.check(contains_line(lines, "Debut de conversion cassette Hector : cassette été.k7 "
                                         "---> cassette été.wav"),
                    "start line shows the names without the current folder", last_lines(lines, 40));
    d.results.equal(last_lines(lines, 2), ending(DONE_LINE), "k7>wav ends well");
    std::string recording = read_file(wav);
    d.results.check(recording.size() > 44 && recording.compare(0, 4, "RIFF") == 0 &&
                        recording.compare(8, 4, "WAVE") == 0,
                    "k7>wav writes a RIFF WAVE recording beside the tape");
    d.results.check(IsWindowEnabled(d.item(IDC_FILE_PATH)) && IsWindowEnabled(d.item(IDC_BROWSE)) &&
                        IsWindowEnabled(d.item(IDC_NOISE)),
                    "input controls enabled after the run");
    d.results.check(d.text(IDC_FILE_PATH) == utf8_of(k7) &&
                        IsDlgButtonChecked(d.dialog, IDC_K7_TO_WAV) == BST_CHECKED,
                    "the run leaves the path and the direction as they were");

    // Again: the recording exists now; No keeps it untouched.
    asked = run_and_answer(d, {false}, lines);
    bool one = asked.size() == 1;
    d.results.check(one, "k7>wav over an existing recording asks once");
    if (one) {
        d.results.equal(asked[0].title, "Avertissement", "question box title");
        d.results.equal(asked[0].text,
                        utf8_of(wav) + "\nexiste déjà, et sera écrasé. Voulez-vous continuer ?",
                        "overwrite question names the whole path");
        d.results.check(asked[0].topmost && !asked[0].owned,
                        "question box is system-modal (topmost) and stands alone");
        d.results.check(asked[0].default_button == IDNO,
                        "No is the overwrite question's default button",
                        std::to_string(asked[0].default_button));
    }
    d.results.equal(last_lines(lines, 2), ending(CANCELLED_LINE),
                    "No to the overwrite question cancels");
    d.results.check(read_file(wav) == recording, "a cancelled run leaves the recording untouched");

    // WAV to K7 on a copy, so the tape's K7 name is new: only the start
    // question is asked.
    fs::copy_file(wav, copy);
    d.set_text(IDC_FILE_PATH, utf8_of(copy));
    d.choose_direction(IDC_WAV_TO_K7);
    asked = run_and_answer(d, {true}, lines);
    d.results.check(asked.size() == 1 &&
                        asked[0].text == "La conversion va commencer. Voulez-vous continuer ?",
                    "wav>k7 asks the start question");
    d.results.check(asked.size() == 1 && asked[0].default_button == IDYES,
                    "Yes is the start question's default button");
    d.results.equal(last_lines(lines, 2), ending(DONE_LINE), "wav>k7 ends well");
    d.results.check(read_file(copy_k7) == fixture_k7(), "round trip K7 -> WAV -> K7 is exact");

    bool bars = false;
    bool raw_bar_byte = false;
    for (const std::string& line : lines) {
        bars = bars || line.find(FULL_BLOCK_UTF8) != std::string::npos;
        raw_bar_byte = raw_bar_byte || line.find('\x7F') != std::string::npos;
    }
    d.results.check(bars && !raw_bar_byte, "histogram bars are drawn as full blocks");
    d.results.check(contains_line(lines, "Histogramme des périodes"), "accented log text survives");

    // The newest line is in view at the end of a run.
    HWND list = d.item(IDC_LOG);
    int count = static_cast<int>(d.send(list, LB_GETCOUNT));
    int top = static_cast<int>(d.send(list, LB_GETTOPINDEX));
    RECT area{};
    GetClientRect(list, &area);
    int item_height = static_cast<int>(d.send(list, LB_GETITEMHEIGHT));
    int visible = item_height > 0 ? area.bottom / item_height : 0;
    d.results.check(top <= count - 1 && top + visible >= count, "the newest line is in view",
                    "top " + std::to_string(top) + " of " + std::to_string(count));

    // A tape without an extension in a folder whose name has a point: its
    // recording lands beside it, not in the parent folder.
    fs::create_directories(d.folder / L"mes.cassettes");
    write_file(d.folder / L"mes.cassettes" / L"bande", fixture_k7());
    d.set_text(IDC_FILE_PATH, utf8_of(d.folder / L"mes.cassettes" / L"bande"));
    d.choose_direction(IDC_K7_TO_WAV);
    run_and_answer(d, {}, lines);
    d.results.check(fs::exists(d.folder / L"mes.cassettes" / L"bande.wav") &&
                        !fs::exists(d.folder / L"mes.wav"),
                    "a point in a folder name does not start the extension", last_lines(lines, 3));

    if (!d.marker.empty()) {
        write_file(text_to_wide(d.marker), "ready\n");
        wait_until([&] { return !fs::exists(text_to_wide(d.marker)); }, SCREENSHOT_WAIT_MS);
    }
}

// Runs that fail: each leaves its message, an empty line and the closing line.
void check_failures(Driver& d) {
    struct Case {
        const char* name;
        int direction;
        std::wstring file; // in the test's folder, unless it starts with a backslash
        const char* message;
        std::vector<bool> answers;
    };
    // A path of 275 characters whose first 259 name another file: the run
    // must use the whole path, which names nothing.
    const std::wstring folder_prefix = d.folder.wstring() + L"\\";
    const std::wstring long_name(275 - folder_prefix.size() - 4, L'n');
    write_file(folder_prefix + long_name.substr(0, 259 - folder_prefix.size()), "RIFF");
    const Case cases[] = {
        {"missing recording",
         IDC_WAV_TO_K7,
         L"absent.wav",
         "Erreur d'ouverture du fichier en entrée",
         {}},
        {"missing tape",
         IDC_K7_TO_WAV,
         L"absent.k7",
         "Erreur d'ouverture du fichier en entrée",
         {}},
        {"k7 given to wav>k7",
         IDC_WAV_TO_K7,
         L"bande.k7",
         "Erreur : même extension en entrée et en sortie",
         {}},
        {"not a recording", IDC_WAV_TO_K7, L"texte.wav", "Erreur de structure du fichier .wav", {}},
        {"a folder for the recording",
         IDC_WAV_TO_K7,
         L"dossier.wav",
         "Erreur d'ouverture du fichier en entrée",
         {}},
        {"a folder where the recording goes",
         IDC_K7_TO_WAV,
         L"bande.k7",
         "Erreur d'ouverture du fichier en sortie",
         {}},
        {"the NUL device as the recording",
         IDC_WAV_TO_K7,
         L"\\\\.\\NUL",
         "Erreur d'ouverture du fichier en entrée",
         {}},
        {"the NUL device as the tape",
         IDC_K7_TO_WAV,
         L"\\\\.\\NUL",
         "Erreur d'ouverture du fichier en entrée",
         {}},
        {"a long path is never cut at 259 characters",
         IDC_WAV_TO_K7,
         long_name + L".wav",
         "Erreur d'ouverture du fichier en entrée",
         {}},
        {"a read-only recording where the output goes, after Yes",
         IDC_K7_TO_WAV,
         L"lecture seule.k7",
         "Erreur d'ouverture du fichier en sortie",
         {true}},
        // The same file under two names (its file index tells): never
        // asked about, never replaced.
        {"the recording is a hard link to the tape",
         IDC_K7_TO_WAV,
         L"lien.k7",
         "Erreur : le fichier en sortie est le fichier en entrée",
         {}},
        {"a tape cut short over an old recording, after Yes",
         IDC_K7_TO_WAV,
         L"coupee.k7",
         "Erreur fin prématurée du fichier à convertir",
         {true}},
    };
    write_file(d.folder / L"texte.wav", std::string(100, 'x'));
    fs::create_directories(d.folder / L"dossier.wav");
    write_file(d.folder / L"bande.k7", fixture_k7());
    fs::create_directories(d.folder / L"bande.wav");
    write_file(d.folder / L"lecture seule.k7", fixture_k7());
    write_file(d.folder / L"lecture seule.wav", "ancien");
    SetFileAttributesW((d.folder / L"lecture seule.wav").c_str(), FILE_ATTRIBUTE_READONLY);
    write_file(d.folder / L"lien.k7", fixture_k7());
    CreateHardLinkW((d.folder / L"lien.wav").c_str(), (d.folder / L"lien.k7").c_str(), nullptr);
    write_file(d.folder / L"coupee.k7", fixture_k7().substr(0, 20));
    write_file(d.folder / L"coupee.wav", "ancien");
    for (const Case& c : cases) {
        const fs::path file = c.file[0] == L'\\' ? fs::path(c.file) : d.folder / c.file;
        d.set_text(IDC_FILE_PATH, utf8_of(file));
        d.choose_direction(c.direction);
        std::vector<std::string> lines;
        run_and_answer(d, c.answers, lines);
        d.results.equal(last_lines(lines, 3), std::string(c.message) + "||" + FAILED_LINE + "|",
                        std::string("failure: ") + c.name);
    }
    d.results.check(read_file(d.folder / L"lecture seule.wav") == "ancien",
                    "a read-only old recording is kept after Yes");
    d.results.check(read_file(d.folder / L"lien.k7") == fixture_k7(),
                    "a tape is never replaced through a hard link to it");
    bool partial_beside = false;
    for (const auto& entry : fs::directory_iterator(d.folder)) {
        const std::wstring name = entry.path().filename().wstring();
        partial_beside =
            partial_beside || (name.rfind(L"coupee-nouveau-", 0) == 0 && name.size() > 4 &&
                               name.substr(name.size() - 4) == L".wav");
    }
    d.results.check(read_file(d.folder / L"coupee.wav") == "ancien" && partial_beside,
                    "a run cut short keeps the old recording, its partial one beside it");
    SetFileAttributesW((d.folder / L"lecture seule.wav").c_str(), FILE_ATTRIBUTE_NORMAL);
    d.results.check(IsWindowEnabled(d.item(IDC_FILE_PATH)) && IsWindowEnabled(d.item(IDC_PHASE)),
                    "input controls enabled after failed runs");
    d.click(IDC_CLEAR);
    d.results.check(wait_until([&] { return d.log().empty(); }),
                    "Effacer la fenêtre empties the log");
}

// The file name box of the open-file dialog (a combo box on newer systems,
// an edit field on older ones).
HWND file_name_box(HWND file_dialog) {
    HWND box = GetDlgItem(file_dialog, cmb13);
    return box != nullptr ? box : GetDlgItem(file_dialog, edt1);
}

std::string folder_shown(Driver& d, HWND file_dialog) {
    wchar_t folder[MAX_PATH] = {};
    d.send(file_dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    return wide_to_utf8(folder);
}

// The items of a combo box, in order.
std::vector<std::string> combo_items(Driver& d, HWND combo) {
    std::vector<std::string> items;
    int count = static_cast<int>(d.send(combo, CB_GETCOUNT));
    for (int i = 0; i < count; ++i) {
        int length = static_cast<int>(d.send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i)));
        std::vector<wchar_t> buffer(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
        d.send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
               reinterpret_cast<LPARAM>(buffer.data()));
        items.push_back(wide_to_utf8(buffer.data()));
    }
    return items;
}

// The names the open-file dialog lists: the items of its shell view.
std::vector<std::string> listed_names(Driver& d, HWND file_dialog) {
    HWND view = FindWindowExW(file_dialog, nullptr, L"SHELLDLL_DefView", nullptr);
    HWND list = view != nullptr ? FindWindowExW(view, nullptr, L"SysListView32", nullptr) : nullptr;
    std::vector<std::string> names;
    int count = list != nullptr ? static_cast<int>(d.send(list, LVM_GETITEMCOUNT)) : 0;
    for (int i = 0; i < count; ++i) {
        wchar_t name[MAX_PATH] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = name;
        item.cchTextMax = MAX_PATH;
        d.send(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        names.push_back(wide_to_utf8(name));
    }
    return names;
}

bool lists(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Picks filter `index` of the open-file dialog, with the two notices its
// list gives when the user picks an item.
void choose_filter(Driver& d, HWND file_dialog, int index) {
    HWND types = GetDlgItem(file_dialog, cmb1);
    d.send(types, CB_SETCURSEL, static_cast<WPARAM>(index));
    for (WORD notice : {CBN_SELCHANGE, CBN_SELENDOK}) {
        d.send(file_dialog, WM_COMMAND, MAKEWPARAM(cmb1, notice), reinterpret_cast<LPARAM>(types));
    }
}

// The files the filters are tried on, in the folder the file dialog opens in.
const wchar_t* const FILTERED_FILES[] = {L"GRAND.WAV", L"petit.wav", L"IMAGE.K7", L"notes.txt"};

// The filters of the open-file dialog: every file first and chosen, then the
// recordings and the K7 images, each found whatever the case of its ending.
void check_filters(Driver& d, HWND chooser) {
    HWND types = GetDlgItem(chooser, cmb1);
    std::string items;
    for (const std::string& item : combo_items(d, types)) {
        items += item + "|";
    }
    d.results.equal(items, "Tous fichiers|Enregistrements (*.wav)|Images K7 (*.k7)|",
                    "file dialog filters");
    d.results.check(d.send(types, CB_GETCURSEL) == 0, "file dialog opens with every file shown");

    struct Case {
        int filter;
        std::vector<const char*> shown, hidden;
    };
    const Case cases[] = {
        {0, {"GRAND.WAV", "petit.wav", "IMAGE.K7", "notes.txt"}, {}},
        {1, {"GRAND.WAV", "petit.wav"}, {"IMAGE.K7", "notes.txt"}},
        {2, {"IMAGE.K7"}, {"GRAND.WAV", "petit.wav", "notes.txt"}},
    };
    for (const Case& c : cases) {
        choose_filter(d, chooser, c.filter);
        std::vector<std::string> names;
        bool right = wait_until([&] {
            names = listed_names(d, chooser);
            bool all_shown = std::all_of(c.shown.begin(), c.shown.end(),
                                         [&](const char* name) { return lists(names, name); });
            bool none_hidden = std::none_of(c.hidden.begin(), c.hidden.end(),
                                            [&](const char* name) { return lists(names, name); });
            return all_shown && none_hidden;
        });
        std::string shown;
        for (const std::string& name : names) {
            shown += name + " ";
        }
        d.results.check(
            right, "file dialog filter " + std::to_string(c.filter) + " lists its files", shown);
    }
    choose_filter(d, chooser, 0);
}

// Browse: the open-file dialog opens in the remembered folder (the current
// folder at start), offers its filters, hides the read-only box; Open puts
// the path in the field and logs it; Cancel empties field, log and folder.
void check_browse(Driver& d) {
    // The chosen file lies in a folder of its own, so the remembered folder
    // visibly moves there.
    const fs::path chosen_folder = d.folder / L"sous-dossier \u00e9";
    const fs::path wav = chosen_folder / L"jeu.wav";
    fs::create_directories(chosen_folder);
    write_file(wav, "RIFF");
    for (const wchar_t* name : FILTERED_FILES) {
        write_file(d.folder / name, "x");
    }
    d.set_text(IDC_FILE_PATH, "quelque chose");
    d.click(IDC_BROWSE);
    HWND chooser = nullptr;
    bool shown = wait_until([&] { return (chooser = d.file_dialog()) != nullptr; });
    d.results.check(shown, "Parcourir... opens the file dialog");
    if (!shown) {
        return;
    }
    d.results.check(GetWindow(chooser, GW_OWNER) == d.dialog, "file dialog is owned by the dialog");
    std::string folder = folder_shown(d, chooser);
    d.results.check(folder == utf8_of(d.folder) || folder == utf8_of(d.folder) + "\\",
                    "file dialog opens in the current folder", folder);
    check_filters(d, chooser);
    HWND read_only = GetDlgItem(chooser, chx1);
    d.results.check(read_only == nullptr || !IsWindowVisible(read_only),
                    "file dialog hides the read-only box");

    std::wstring chosen = wav.wstring();
    d.send(file_name_box(chooser), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.c_str()));
    d.click(chooser, IDOK);
    bool closed = wait_until([&] { return d.file_dialog() == nullptr; });
    d.results.check(closed, "Open closes the file dialog");
    if (!closed) {
        return;
    }
    wait_until([&] { return !d.log().empty(); });
    d.results.equal(d.text(IDC_FILE_PATH), utf8_of(wav), "Open puts the chosen path in the field");
    std::vector<std::string> log = d.log();
    d.results.equal(last_lines(log, 10), "Fichier " + utf8_of(wav) + "|",
                    "Open logs the chosen file alone");

    // Cancel now: the remembered folder was the file's folder; afterwards
    // field and log are empty.
    d.click(IDC_BROWSE);
    shown = wait_until([&] { return (chooser = d.file_dialog()) != nullptr; });
    if (!shown) {
        d.results.check(false, "second browse", "no file dialog");
        return;
    }
    folder = folder_shown(d, chooser);
    d.results.equal(folder, utf8_of(chosen_folder),
                    "the next file dialog opens in the chosen file's folder");
    d.click(chooser, IDCANCEL);
    wait_until([&] { return d.file_dialog() == nullptr && d.text(IDC_FILE_PATH).empty(); });
    d.results.check(d.text(IDC_FILE_PATH).empty() && d.log().empty(),
                    "Cancel empties the field and the log, and logs nothing");
}

// A quit or an execute while a question waits neither starts a second run
// nor ends the dialog in the middle of the run: the run ends first, and its
// recording is complete when the dialog is gone.
void check_commands_during_question(Driver& d) {
    const fs::path k7 = d.folder / L"pendant.k7";
    const fs::path wav = d.folder / L"pendant.wav";
    write_file(k7, fixture_k7());
    write_file(wav, "existe");
    d.set_text(IDC_FILE_PATH, utf8_of(k7));
    d.choose_direction(IDC_K7_TO_WAV);
    // Only the first three characters of the zero level count: 100, which
    // the silence of the recording carries.
    d.set_text(IDC_ZERO_LEVEL, "1009");
    std::vector<std::string> lines;
    std::vector<Asked> asked = run_and_answer(d, {true}, lines, [&] {
        d.click(IDC_EXECUTE);
        d.click(IDC_QUIT);
        Sleep(200); // the dialog acts on both while the box waits
    });
    d.results.check(asked.size() == 1, "an execute during a question starts no second run");
    d.results.check(wait_until([&] { return !IsWindow(d.dialog); }),
                    "a quit asked during the run ends the dialog after it");
    std::string recording = read_file(wav);
    std::uint32_t riff_size = 0;
    if (recording.size() >= 8) {
        for (int i = 0; i < 4; ++i) {
            riff_size |= static_cast<std::uint32_t>(static_cast<unsigned char>(recording[4 + i]))
                         << (8 * i);
        }
    }
    d.results.check(recording.size() > 44 && riff_size == recording.size() - 8,
                    "the run finished its recording before the dialog ended");
    d.results.check(recording.size() > 44 && static_cast<unsigned char>(recording[44]) == 100 &&
                        static_cast<unsigned char>(recording.back()) == 100,
                    "the zero level is read from the first three characters of its field");
}

// Enter in a field executes. The sessions leave the dialog by Escape, the
// close box or the quit button, and each must end with 2.
// Enter in the path field, then the end of the run it starts.
bool enter_runs_to(Driver& d, const char* closing) {
    std::size_t before = d.log().size();
    SetForegroundWindow(d.dialog);
    PostMessageW(d.item(IDC_FILE_PATH), WM_KEYDOWN, VK_RETURN, 0);
    return wait_until([&] {
        std::vector<std::string> log = d.log();
        return log.size() > before && log.back() == closing;
    });
}

void check_enter_key(Driver& d) {
    d.set_text(IDC_FILE_PATH, "");
    d.choose_direction(IDC_WAV_TO_K7);
    bool ran = enter_runs_to(d, FAILED_LINE);
    d.results.check(ran, "Enter in the path field executes (an empty path fails to open)",
                    last_lines(d.log(), 4));
}

// The file named on the command line, relative to the current folder; it
// does not exist when the dialog starts.
const wchar_t* const COMMAND_LINE_FILE = L"ligne de commande \u00e9.k7";

// The focused control of the dialog's thread.
HWND focused(Driver& d) {
    GUITHREADINFO gui{};
    gui.cbSize = sizeof(gui);
    GetGUIThreadInfo(d.ui_thread, &gui);
    return gui.hwndFocus;
}

// The dialog opened with a file: the path made absolute in the field, k7>wav
// chosen for a .k7, the file logged, the focus in the path field, and no run
// until Enter.
void check_command_line_file(Driver& d) {
    const fs::path k7 = d.folder / COMMAND_LINE_FILE;
    d.results.equal(d.text(IDC_FILE_PATH), utf8_of(k7), "FILE: made absolute in the path field");
    d.results.check(IsDlgButtonChecked(d.dialog, IDC_K7_TO_WAV) == BST_CHECKED &&
                        IsDlgButtonChecked(d.dialog, IDC_WAV_TO_K7) == BST_UNCHECKED,
                    "FILE: a name ending in .k7 selects k7>wav");
    d.results.equal(last_lines(d.log(), 10), "Fichier " + utf8_of(k7) + "|",
                    "FILE: the log shows the file alone, no run started");
    d.results.check(focused(d) == d.item(IDC_FILE_PATH), "FILE: the focus is in the path field");

    write_file(k7, fixture_k7());
    bool done = enter_runs_to(d, DONE_LINE);
    d.results.check(done, "FILE: Enter converts it", last_lines(d.log(), 4));
    d.results.check(focused(d) == d.item(IDC_FILE_PATH),
                    "FILE: the focus is back in the path field after the run");
    d.results.check(contains_line(d.log(), "Debut de conversion cassette Hector : ligne de "
                                           "commande é.k7 ---> ligne de commande é.wav"),
                    "FILE: its folder is the remembered folder");
    d.results.check(fs::exists(d.folder / L"ligne de commande \u00e9.wav"),
                    "FILE: the recording is written beside it");
}

// Posts WM_DROPFILES with a real HDROP naming `files`, as the shell does. The
// dialog frees it with DragFinish.
void drop_files(Driver& d, const std::vector<fs::path>& files) {
    std::size_t chars = 1; // the empty name that ends the list
    for (const fs::path& file : files) {
        chars += file.wstring().size() + 1;
    }
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
    for (const fs::path& file : files) {
        std::wstring name = file.wstring();
        std::copy(name.begin(), name.end(), names);
        names += name.size() + 1; // GHND zeroed the terminators
    }
    GlobalUnlock(memory);
    if (!PostMessageW(d.dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0)) {
        GlobalFree(memory);
    }
}

// Files dropped on the dialog: the first one fills the field as a browse
// would and chooses the direction by its ending; during a run a drop is
// ignored.
void check_drops(Driver& d) {
    const fs::path k7 = d.folder / L"d\u00e9pos\u00e9.k7";
    const fs::path wav = d.folder / L"d\u00e9pos\u00e9.wav";
    write_file(k7, fixture_k7());
    d.choose_direction(IDC_WAV_TO_K7);
    // The dialog fills the field and logs the file before it chooses the
    // direction and the focus, and this thread may read the field in
    // between (logging a line lets the dialog answer it), so a drop counts
    // as taken once all three show.
    auto drop_taken = [&](const fs::path& file, int direction) {
        return wait_until([&] {
            return d.text(IDC_FILE_PATH) == utf8_of(file) &&
                   IsDlgButtonChecked(d.dialog, direction) == BST_CHECKED &&
                   focused(d) == d.item(IDC_FILE_PATH);
        });
    };
    drop_files(d, {k7, d.folder / L"second.wav"});
    bool filled = drop_taken(k7, IDC_K7_TO_WAV);
    d.results.check(filled, "drop: the first file fills the path field", d.text(IDC_FILE_PATH));
    d.results.check(IsDlgButtonChecked(d.dialog, IDC_K7_TO_WAV) == BST_CHECKED,
                    "drop: a .k7 selects k7>wav");
    d.results.equal(last_lines(d.log(), 10), "Fichier " + utf8_of(k7) + "|",
                    "drop: the log shows the file alone");
    d.results.check(focused(d) == d.item(IDC_FILE_PATH), "drop: the focus is in the path field");
    d.results.check(enter_runs_to(d, DONE_LINE) && fs::exists(wav), "drop: Enter converts it");

    drop_files(d, {wav});
    filled = drop_taken(wav, IDC_WAV_TO_K7);
    d.results.check(filled && IsDlgButtonChecked(d.dialog, IDC_WAV_TO_K7) == BST_CHECKED,
                    "drop: a .wav selects wav>k7");

    // The K7 image exists, so the run asks first. Meanwhile the dialog is no
    // drop target, so the shell refuses drops; one posted all the same
    // changes nothing. It is a drop target again once the run has ended.
    auto takes_drops = [&] {
        return (GetWindowLongW(d.dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
    };
    d.results.check(takes_drops(), "drop: the dialog is a drop target");
    bool taken_while_asked = true;
    std::vector<std::string> lines;
    run_and_answer(d, {false}, lines, [&] {
        taken_while_asked = takes_drops();
        drop_files(d, {k7});
        Sleep(200); // the dialog receives the drop while the box waits
    });
    d.results.check(!taken_while_asked, "drop: refused during a run");
    d.results.check(d.text(IDC_FILE_PATH) == utf8_of(wav) &&
                        IsDlgButtonChecked(d.dialog, IDC_WAV_TO_K7) == BST_CHECKED &&
                        !contains_line(lines, "Fichier " + utf8_of(k7)),
                    "drop: ignored during a run", last_lines(lines, 6));
    d.results.check(takes_drops(), "drop: taken again after the run");
}

void leave_by_escape(Driver& d) {
    PostMessageW(d.item(IDC_ZERO_LEVEL), WM_KEYDOWN, VK_ESCAPE, 0);
}
void leave_by_close_box(Driver& d) {
    PostMessageW(d.dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}
void leave_by_quit_button(Driver& d) {
    d.click(IDC_QUIT);
}

// ---------------------------------------------------------------- harness

struct Session {
    const char* name;
    std::function<void(Driver&)> steps;
    // How the session leaves the dialog; null: the harness quits.
    void (*leave)(Driver&);
    // The file the dialog opens as it starts, as named on the command line.
    const wchar_t* input_file = nullptr;
};

struct SessionRun {
    Driver* driver;
    const Session* session;
};

DWORD WINAPI drive_session(LPVOID param) {
    auto* run = static_cast<SessionRun*>(param);
    Driver& d = *run->driver;
    bool found = wait_until([&] {
        for (HWND window : thread_dialogs(d.ui_thread)) {
            if (text_of(window).rfind(TITLE_PREFIX, 0) == 0) {
                d.dialog = window;
                return true;
            }
        }
        return false;
    });
    if (!found) {
        d.results.check(false, std::string(run->session->name) + ": dialog shown", "no dialog");
        return 0;
    }
    run->session->steps(d);
    if (!IsWindow(d.dialog)) {
        return 0;
    }
    // Leave the dialog; answer No to any question left open first.
    if (HWND box = d.question_box()) {
        PostMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
    }
    (run->session->leave != nullptr ? run->session->leave : leave_by_quit_button)(d);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    Results results;
    std::string marker = argc > 1 ? wide_to_utf8(argv[1]) : std::string();

    // A fresh current folder of the test's own; the dialog remembers it.
    fs::path folder =
        fs::temp_directory_path() / (L"bobinalix-dialog-" + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(GetTickCount()));
    fs::create_directories(folder);
    SetCurrentDirectoryW(folder.c_str());
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);

    const Session sessions[] = {
        {"template", check_template, nullptr},
        {"conversions", check_conversions, nullptr},
        {"failures", check_failures, leave_by_escape},
        {"browse", check_browse, leave_by_close_box},
        {"commands during a question", check_commands_during_question, nullptr},
        {"enter key", check_enter_key, nullptr},
        {"command-line file", check_command_line_file, nullptr, COMMAND_LINE_FILE},
        {"drops", check_drops, nullptr},
    };
    for (const Session& session : sessions) {
        // Each session is a program start in the test's folder: the file
        // dialog of an earlier one moves the current folder to its choice.
        SetCurrentDirectoryW(current);
        Driver driver{results, GetCurrentThreadId(), nullptr, current, marker};
        SessionRun run{&driver, &session};
        HANDLE thread = CreateThread(nullptr, 0, drive_session, &run, 0, nullptr);

        DialogState state;
        Win32Platform platform;
        program_start(state, platform);
        DialogContext context{
            state, platform, session.input_file != nullptr ? wide_to_utf8(session.input_file) : ""};
        INT_PTR result = show_dialog(GetModuleHandleW(nullptr), context);

        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        results.check(result == 2, std::string(session.name) + ": the dialog ends with 2",
                      "ended with " + std::to_string(static_cast<long long>(result)));
    }

    // Every run has ended: none may have left a temporary file behind.
    std::string leftovers;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = utf8_of(entry.path().filename());
        if (name.find(TEMPORARY_MARK) != std::string::npos) {
            leftovers += name + " ";
        }
    }
    results.check(leftovers.empty(), "no run leaves a temporary file", leftovers);

    SetCurrentDirectoryW(fs::temp_directory_path().c_str());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    std::printf("dialog: %d passed, %d failed\n", results.passed, results.failed);
    return results.failed == 0 ? 0 : 1;
}
