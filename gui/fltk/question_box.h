#pragma once

#include <string>

namespace gui::fltk {

// A modal Yes/No question: "Oui" is the default button (Enter), "Non" the
// other, or the other way round with `no_by_default`, for a question that
// would destroy a file. Enter presses the button that has the focus, the
// default one at first (Tab moves to the other). Closing the box or
// pressing Escape answers No, so nothing is overwritten or started without
// a clear Yes. The text is shown as it stands, never read as a format or as
// drawing codes.
bool ask_question_box(const std::string& title, const std::string& text, bool no_by_default);

} // namespace gui::fltk
