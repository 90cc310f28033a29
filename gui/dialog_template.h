#ifndef BOBINALIX_GUI_DIALOG_TEMPLATE_H
#define BOBINALIX_GUI_DIALOG_TEMPLATE_H

/* The dialog template "dialogbox", written once: gui/win32/dialog.rc builds
   the Windows dialog from it, gui/fltk scales it into the Linux window, and
   the Wine test checks the dialog that Windows built against it. Plain
   #defines, so the resource compiler reads this header too; the texts are
   UTF-8. */

#include "gui/controls.h"

/* The dialog's position and size, in dialog units. */
#define DIALOG_X 30
#define DIALOG_Y 20
#define DIALOG_W 345
#define DIALOG_H 320

/* The controls in template order, which is also the tab order:
   CONTROL_ROW(kind, id, text, x, y, w, h), in dialog units. The kinds are
   GroupBox, PushButton, DefaultButton, EditField, RadioButton, CheckBox,
   RightLabel (a static text aligned right) and ListBox. */
/* clang-format off */
#define DIALOG_CONTROLS(CONTROL_ROW) \
    CONTROL_ROW(GroupBox,      IDC_NONE,       "Fichier à convertir",          5,   3, 335,  37) \
    CONTROL_ROW(PushButton,    IDC_BROWSE,     "Parcourir...",               285,  10,  50,  12) \
    CONTROL_ROW(EditField,     IDC_FILE_PATH,  "",                            10,  25, 325,  10) \
    CONTROL_ROW(GroupBox,      IDC_NONE,       "Paramètres de la conversion",  5,  45, 335,  45) \
    CONTROL_ROW(RadioButton,   IDC_WAV_TO_K7,  "wav>k7",                      10,  60,  45,  10) \
    CONTROL_ROW(RadioButton,   IDC_K7_TO_WAV,  "k7>wav",                      10,  75,  45,  10) \
    CONTROL_ROW(CheckBox,      IDC_PHASE,      "inversion de phase",         120,  60,  90,  10) \
    CONTROL_ROW(RightLabel,    IDC_NONE,       "niveau zéro",                260,  60,  52,  10) \
    CONTROL_ROW(EditField,     IDC_ZERO_LEVEL, "",                           315,  59,  20,  10) \
    CONTROL_ROW(RightLabel,    IDC_NONE,       "amplitude du bruit",         250,  75,  62,  10) \
    CONTROL_ROW(EditField,     IDC_NOISE,      "",                           315,  74,  20,  10) \
    CONTROL_ROW(ListBox,       IDC_LOG,        "",                             5,  95, 335, 210) \
    CONTROL_ROW(PushButton,    IDC_QUIT,       "Quitter bobinalix",            5, 300, 105,  15) \
    CONTROL_ROW(PushButton,    IDC_CLEAR,      "Effacer la fenêtre",         120, 300, 105,  15) \
    CONTROL_ROW(DefaultButton, IDC_EXECUTE,    "Exécuter la conversion",     235, 300, 105,  15)
/* clang-format on */

#ifndef RC_INVOKED

namespace gui {

enum class ControlKind {
    GroupBox,
    PushButton,
    DefaultButton,
    EditField,
    RadioButton,
    CheckBox,
    RightLabel,
    ListBox,
};

struct TemplateControl {
    ControlKind kind;
    int id;
    const char* text;
    int x, y, w, h; // dialog units
};

#define DIALOG_TEMPLATE_ENTRY(kind, id, text, x, y, w, h) {ControlKind::kind, id, text, x, y, w, h},
inline constexpr TemplateControl DIALOG_TEMPLATE[] = {DIALOG_CONTROLS(DIALOG_TEMPLATE_ENTRY)};
#undef DIALOG_TEMPLATE_ENTRY

} // namespace gui

#endif

#endif
