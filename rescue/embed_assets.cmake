# Writes OUTPUT, a C++ header that holds the report page's style sheet (CSS)
# and script (JS) as raw strings, so that the page magnetrix writes is one
# self-contained file. Run at build time by rescue/CMakeLists.txt.
foreach(part CSS JS)
  file(READ "${${part}}" text)
  foreach(forbidden ")page\"" "</style" "</script")
    string(FIND "${text}" "${forbidden}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${${part}} holds '${forbidden}', which would end its string or its element")
    endif()
  endforeach()
  set(${part}_TEXT "${text}")
endforeach()
file(WRITE "${OUTPUT}"
  "// Made at build time from rescue/report_page.css and rescue/report_page.js.\n"
  "#pragma once\n"
  "inline constexpr char REPORT_PAGE_CSS[] = R\"page(${CSS_TEXT})page\";\n"
  "inline constexpr char REPORT_PAGE_JS[] = R\"page(${JS_TEXT})page\";\n")
