# Install rules and the Debian package of the Linux build.
#
#   cmake --install build --prefix /some/prefix
# puts both programs, the desktop entry and icon of bobinalix, the file type of
# K7 images, a man page for each program and the README into the prefix;
# cpack -G DEB packs the same tree under /usr. dialog_driver and the test programs stay out: they are
# tools of the build, not of the user.

include(GNUInstallDirs)

set(BOBINALIX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(BOBINALIX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/bobinalix)

foreach(program bobinalix magnetrix)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${BOBINALIX_PACKAGING_DIR}/man/${program}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # The programs speak French: `man` shows this page under a French locale.
    install(FILES ${BOBINALIX_PACKAGING_DIR}/man/fr/${program}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/fr/man1)
  endif()
endforeach()

# The desktop entry, its icon and the K7 file type only make sense beside the
# window program.
if(TARGET bobinalix)
  install(FILES ${BOBINALIX_PACKAGING_DIR}/bobinalix.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${BOBINALIX_PACKAGING_DIR}/bobinalix.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES ${BOBINALIX_PACKAGING_DIR}/bobinalix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${BOBINALIX_DOC_DIR})
# The README shows the screenshots and links the other pages by relative
# path; keep them beside it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
        DESTINATION ${BOBINALIX_DOC_DIR}/docs
        FILES_MATCHING PATTERN "*.png" PATTERN "*.md")

# Debian package: bobinalix_<version>_<arch>.deb, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bobinalix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Bobinalix project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "rescue Hector cassette tapes: WAV recordings to K7 tape images and back")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bobinalix is a small conversion window: it turns a recording (.wav) of a
Hector home computer cassette into a K7 tape image (.k7), and a K7 image back
into a recording that loads into a real Hector or an emulator.
magnetrix is a console program that converts every recording of a folder
that matches a name or a wildcard pattern into K7 images, one after the other,
rescues the blocks of damaged tapes, records a tape from the sound card while
it decodes it, and plays a K7 image to the sound card for a real Hector.
Both programs speak French.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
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
