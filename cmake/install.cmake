# Install rules and the Debian package of the Linux build.
#
#   cmake --install build --prefix /some/prefix
# puts both programs, the desktop entry and icon of bobinalix, the file type of
# K7 images, a man page for each program, the README, the copyright file and
# the Debian changelog into the prefix; cpack -G DEB packs the same tree
# under /usr. dialog_driver and the test programs stay out: they are tools of
# the build, not of the user.

include(GNUInstallDirs)

set(BOBINALIX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(BOBINALIX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/bobinalix)
# Who answers for the package: the Maintainer field, the copyright file's
# contact; packaging/changelog.Debian signs its entries with the same.
set(BOBINALIX_MAINTAINER "The Bobinalix and Magnetrix developers <bobinalix@developers.invalid>")

# Files compressed as Debian installs them: gzip -9n, the best compression
# and no name or time stamp inside, so that two builds of the same sources
# give the same package. Each is made in <build>/compressed/ from its source.
find_program(GZIP gzip)
if(NOT GZIP)
  message(FATAL_ERROR "gzip compresses the man pages and the changelog of the package")
endif()
set(BOBINALIX_COMPRESSED_DIR ${CMAKE_BINARY_DIR}/compressed)
function(bobinalix_install_compressed source name destination)
  set(copy ${BOBINALIX_COMPRESSED_DIR}/${destination}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP} -9nf ${copy}
    DEPENDS ${source}
    VERBATIM)
  install(FILES ${copy}.gz DESTINATION ${destination})
  set_property(GLOBAL APPEND PROPERTY BOBINALIX_COMPRESSED_FILES ${copy}.gz)
endfunction()

# A man page in each language it is written in: packaging/man/PAGE in
# English, packaging/man/LANGUAGE/PAGE in the others (the programs speak
# French: `man` shows that page under a French locale).
set(BOBINALIX_MAN_LANGUAGES fr)
function(bobinalix_install_man_page page)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  bobinalix_install_compressed(${BOBINALIX_PACKAGING_DIR}/man/${page} ${page}
                               ${CMAKE_INSTALL_MANDIR}/man${section})
  foreach(language IN LISTS BOBINALIX_MAN_LANGUAGES)
    bobinalix_install_compressed(${BOBINALIX_PACKAGING_DIR}/man/${language}/${page} ${page}
                                 ${CMAKE_INSTALL_MANDIR}/${language}/man${section})
  endforeach()
endfunction()

foreach(program bobinalix magnetrix)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    bobinalix_install_man_page(${program}.1)
  endif()
endforeach()

# The desktop entries, their icon and the K7 file type only make sense
# beside the window program.
set(BOBINALIX_DESKTOP_ENTRIES bobinalix.desktop)
if(TARGET bobinalix)
  foreach(entry IN LISTS BOBINALIX_DESKTOP_ENTRIES)
    install(FILES ${BOBINALIX_PACKAGING_DIR}/${entry}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endforeach()
  install(FILES ${BOBINALIX_PACKAGING_DIR}/bobinalix.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES ${BOBINALIX_PACKAGING_DIR}/bobinalix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The rescue's own desktop entry, "Sauvetage de cassette Hector": recordings
# dropped on it or opened with it are rescued, and the report page opens. It
# shows bobinalix's icon.
if(TARGET magnetrix)
  install(FILES ${BOBINALIX_PACKAGING_DIR}/magnetrix-sauvetage.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  if(NOT TARGET bobinalix)
    install(FILES ${BOBINALIX_PACKAGING_DIR}/bobinalix.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${BOBINALIX_DOC_DIR})
# The README shows the screenshots and links the other pages by relative
# path; keep them beside it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
        DESTINATION ${BOBINALIX_DOC_DIR}/docs
        FILES_MATCHING PATTERN "*.png" PATTERN "*.md")

# The copyright file in Debian's machine-readable form, made from LICENSE,
# the licence's one text: the copyright line, then the Expat terms as
# continuation lines (one space before each, a point for an empty line).
function(bobinalix_make_copyright_file output)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
    message(FATAL_ERROR "LICENSE has no copyright line")
  endif()
  set(BOBINALIX_COPYRIGHT ${CMAKE_MATCH_1})
  string(FIND "${license}" "Permission is hereby granted" terms_start)
  if(terms_start LESS 0)
    message(FATAL_ERROR "LICENSE does not hold the Expat terms")
  endif()
  string(SUBSTRING "${license}" ${terms_start} -1 terms)
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " BOBINALIX_LICENSE_TEXT " ${terms}")
  configure_file(${BOBINALIX_PACKAGING_DIR}/copyright.in ${output} @ONLY)
endfunction()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
bobinalix_make_copyright_file(${CMAKE_BINARY_DIR}/packaging/copyright)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION ${BOBINALIX_DOC_DIR})

bobinalix_install_compressed(${BOBINALIX_PACKAGING_DIR}/changelog.Debian changelog.Debian
                             ${BOBINALIX_DOC_DIR})
# What Debian's checker (lintian) is told to let pass, each with the reason
# above it.
install(FILES ${BOBINALIX_PACKAGING_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME bobinalix)

get_property(compressed_files GLOBAL PROPERTY BOBINALIX_COMPRESSED_FILES)
add_custom_target(compressed_docs ALL DEPENDS ${compressed_files})

# Debian package: bobinalix_<version>-<revision>_<arch>.deb, installed under
# /usr. The revision counts the packagings of one version of the programs;
# packaging/changelog.Debian has an entry for each.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bobinalix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT ${BOBINALIX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rescue Hector cassette tapes: WAV recordings to K7 tape images and back")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bobinalix is a small conversion window: it turns a recording (.wav) of a
Hector home computer cassette into a K7 tape image (.k7), and a K7 image back
into a recording that loads into a real Hector or an emulator.
.
magnetrix is a console program that converts every recording of a folder
that matches a name or a wildcard pattern into K7 images, one after the
other. Its rescue mode reads a damaged tape block by block, and tells where
in the recording each damaged block lies. It also records a tape from the
sound card while it decodes it, and plays a K7 image to the sound card for a
real Hector.
.
Both programs speak French.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's section for the tools that read and write the files of other
# computers and of their emulators, where the tape tools of other home
# computers are (fuse-emulator-utils for the ZX Spectrum).
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps derives Depends from the libraries the programs load (FLTK's
# runtime library, ALSA's, libstdc++, libc, X11), so the list follows the real
# build.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The log pane is drawn in DejaVu Sans Mono, which has the full-block bars of the
# histogram; fontconfig is no shared library, so name the font package here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
include(CPack)
