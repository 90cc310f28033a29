# Writes the icon's PNG files into a C++ header, as byte arrays, so that the
# program carries its icon wherever it is run from.
#   cmake -DOUTPUT=icon_pngs.h "-DSIZES=16;32" "-DPNGS=a.png;b.png" -P embed_icon.cmake
# SIZES and PNGS are lists in the same order.

set(text "// Made at the build from packaging/bobinalix.svg (cmake/embed_icon.cmake).\n")
string(APPEND text "#pragma once\n\nnamespace icon_pngs {\n\n")
string(APPEND text "struct Png {\n    int size; // pixels, square\n    const unsigned char* bytes;\n    int length;\n};\n\n")
set(table "")
foreach(size png IN ZIP_LISTS SIZES PNGS)
  file(READ ${png} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 16 bytes.
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "inline constexpr unsigned char PNG_${size}[] = {\n    ${bytes}\n};\n")
  string(APPEND table "    {${size}, PNG_${size}, static_cast<int>(sizeof PNG_${size})},\n")
endforeach()
string(APPEND text "\ninline constexpr Png ALL[] = {\n${table}};\n\n} // namespace icon_pngs\n")
file(WRITE ${OUTPUT} "${text}")
