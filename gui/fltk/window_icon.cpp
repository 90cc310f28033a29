#include "gui/fltk/window_icon.h"

#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <memory>
#include <vector>

// Made at the build from packaging/bobinalix.svg, one PNG per size.
#include "bobinalix_icon_pngs.h"

namespace gui::fltk {

void set_window_icons() {
    std::vector<std::unique_ptr<Fl_PNG_Image>> decoded;
    std::vector<const Fl_RGB_Image*> icons;
    for (const icon_pngs::Png& png : icon_pngs::ALL) {
        auto image = std::make_unique<Fl_PNG_Image>("bobinalix icon", png.bytes, png.length);
        // A size that does not decode is left out; the others still serve.
        if (image->fail() == 0 && image->w() == png.size && image->h() == png.size) {
            icons.push_back(image.get());
            decoded.push_back(std::move(image));
        }
    }
    // FLTK keeps its own copy of the pixels: the images can go afterwards.
    Fl_Window::default_icons(icons.data(), static_cast<int>(icons.size()));
}

} // namespace gui::fltk
