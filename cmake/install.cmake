# What `cmake --install` puts where, and the Debian package made from it by
# `cpack -G DEB`. Paths follow the FHS and the freedesktop conventions, so a
# desktop finds the menu entry, the icon and the file types it opens.
include(GNUInstallDirs)

set(KORVANE_DATA ${PROJECT_SOURCE_DIR}/data)

if(TARGET korvane)
  install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${KORVANE_DATA}/korvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KORVANE_DATA}/icons/korvane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${KORVANE_DATA}/icons/korvane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME korvane.png)
  endforeach()
endif()
install(TARGETS korvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, compressed as Debian wants them (no name or time stamp in the
# gzip header, so that the package builds the same twice).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(KORVANE_MAN_PAGES korvane-cli.1)
if(TARGET korvane)
  list(APPEND KORVANE_MAN_PAGES korvane.1)
endif()
set(korvane_man_outputs)
foreach(page ${KORVANE_MAN_PAGES})
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP_PROGRAM} -9nc ${KORVANE_DATA}/man/${page} > ${out}
    DEPENDS ${KORVANE_DATA}/man/${page} VERBATIM)
  list(APPEND korvane_man_outputs ${out})
endforeach()
add_custom_target(korvane_man ALL DEPENDS ${korvane_man_outputs})
install(FILES ${korvane_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${KORVANE_DATA}/completion/korvane-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvane-cli)
install(FILES ${KORVANE_DATA}/completion/_korvane-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

configure_file(${KORVANE_DATA}/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
set(changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_BINARY_DIR}/changelog > ${changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(korvane_changelog ALL DEPENDS ${changelog})
install(FILES ${KORVANE_DATA}/debian/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "The Korvane developers")
set(CPACK_PACKAGE_CONTACT "Korvane developers <maintainers@users.noreply.c-seed-e98536d9.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tile graphics editor for GBA ROM images")
set(CPACK_PACKAGE_DESCRIPTION
  "Korvane finds the LZ77 streams in a Game Boy Advance ROM image, shows the\n tiled picture at an offset through a palette, exports it as BMP or indexed\n PNG and imports an edited picture back into the ROM in place, packed.\n korvane-cli runs the same commands from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpng is loaded at run time (src/image/png.cpp), so dpkg-shlibdeps cannot
# see it; the version is the one its shlibs file gives.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpng16-16 (>= 1.6.2-1)")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvane.example")
# Qt's own Russian texts, for the file dialogs and boxes of the Russian window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
