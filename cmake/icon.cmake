# The program's icon, drawn from packaging/bobinalix.svg at the build: one PNG
# per size into <build>/icon/, which each window backend turns into what its
# system takes (gui/fltk embeds them, gui/win32 packs them into an .ico).
# Nothing drawn is kept in the source tree.
#
#   BOBINALIX_ICON_SIZES  the sizes drawn, in pixels
#   BOBINALIX_ICON_PNGS   the PNG files, in the same order
#   BOBINALIX_ICON_DIR    the folder that holds them
#   bobinalix_icon_pngs   the target that draws them

set(BOBINALIX_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/bobinalix.svg)
# The sizes desktops, docks, taskbars and Alt+Tab ask for, up to the large
# icons of high-density screens.
set(BOBINALIX_ICON_SIZES 16 24 32 48 64 128 256)
set(BOBINALIX_ICON_DIR ${CMAKE_BINARY_DIR}/icon)

# librsvg draws the icon as the desktops draw it from the installed SVG.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert draws the window's icon at the build: install "
                      "librsvg2-bin (./run does it), or configure with -DBUILD_GUI=OFF")
endif()

set(BOBINALIX_ICON_PNGS)
foreach(size IN LISTS BOBINALIX_ICON_SIZES)
  set(png ${BOBINALIX_ICON_DIR}/bobinalix-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BOBINALIX_ICON_DIR}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${BOBINALIX_ICON_SVG}
    DEPENDS ${BOBINALIX_ICON_SVG}
    COMMENT "Drawing the icon at ${size} pixels"
    VERBATIM)
  list(APPEND BOBINALIX_ICON_PNGS ${png})
endforeach()
add_custom_target(bobinalix_icon_pngs DEPENDS ${BOBINALIX_ICON_PNGS})
