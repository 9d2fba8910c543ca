# The launcher, manual pages, desktop entry, example service unit and the
# Debian package (cpack -G DEB, or the `package` target). Configure with
# -DCMAKE_INSTALL_PREFIX=/usr for the package: the service unit names the
# server by its full installed path.
set(BG_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(BG_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(BLASTGRID_FULL_GAMESDIR ${CMAKE_INSTALL_PREFIX}/${BLASTGRID_INSTALL_GAMESDIR})
set(BLASTGRID_EXAMPLES_DIR ${CMAKE_INSTALL_FULL_DATADIR}/doc/blastgrid/examples)

# The launcher finds the data directory relative to itself, so an installed
# tree can be moved (cmake --install --prefix, DESTDIR, a package).
file(RELATIVE_PATH BLASTGRID_DATA_FROM_GAMES
  /prefix/${BLASTGRID_INSTALL_GAMESDIR} /prefix/${BLASTGRID_INSTALL_DATADIR})
configure_file(${BG_PACKAGING}/blastgrid.in ${BG_PACKAGING_OUT}/blastgrid @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${BG_PACKAGING}/blastgridserver.service.in ${BG_PACKAGING_OUT}/blastgridserver.service @ONLY)
install(PROGRAMS ${BG_PACKAGING_OUT}/blastgrid DESTINATION ${BLASTGRID_INSTALL_GAMESDIR})

# Manual pages, compressed as Debian keeps them; gzip -n leaves out the name
# and time, so the files are the same on every build. blastgrid(6) is the
# client's page.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(BG_MAN_PAGES blastgridserver blastgridclient blastgridbot)
set(BG_MAN_OUTPUTS "")
foreach(page ${BG_MAN_PAGES})
  set(out ${BG_PACKAGING_OUT}/${page}.6.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${BG_PACKAGING}/man/${page}.6 > ${out}
    DEPENDS ${BG_PACKAGING}/man/${page}.6
    COMMENT "Compressing manual page ${page}(6)")
  list(APPEND BG_MAN_OUTPUTS ${out})
endforeach()
file(WRITE ${BG_PACKAGING_OUT}/blastgrid.6 ".so man6/blastgridclient.6\n")
add_custom_command(OUTPUT ${BG_PACKAGING_OUT}/blastgrid.6.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${BG_PACKAGING_OUT}/blastgrid.6 > ${BG_PACKAGING_OUT}/blastgrid.6.gz
  DEPENDS ${BG_PACKAGING_OUT}/blastgrid.6
  COMMENT "Compressing manual page blastgrid(6)")
list(APPEND BG_MAN_OUTPUTS ${BG_PACKAGING_OUT}/blastgrid.6.gz)
add_custom_target(bg_man_pages ALL DEPENDS ${BG_MAN_OUTPUTS})
install(FILES ${BG_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

install(FILES ${BG_PACKAGING}/blastgrid.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${BG_PACKAGING_OUT}/blastgridserver.service DESTINATION lib/systemd/system)
install(FILES ${BG_PACKAGING}/blastgridserver.default ${BG_PACKAGING_OUT}/blastgridserver.service
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/blastgrid/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/blastgrid)

# The installed game checked as the package's smoke test does it: installed
# into a scratch prefix, its server answers a join, its client (started by
# the launcher under SDL's dummy drivers) loads its assets and joins, the
# manual pages render.
if(BLASTGRID_TESTS AND TARGET blastgridclient AND NOT BLASTGRID_SANITIZE)
  add_test(NAME install_smoke
    COMMAND ${BG_PACKAGING}/install-check.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/packaging/install-check)
  set_tests_properties(install_smoke PROPERTIES TIMEOUT 120)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME blastgrid)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Blastgrid")
set(CPACK_PACKAGE_CONTACT "Blastgrid developers <blastgrid@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "networked bomb arena game for up to five players")
set(CPACK_PACKAGE_DESCRIPTION
  "Up to five players steer their figures through a grid of walls, drop bombs\n\
whose flames run along rows and columns, blow up bricks to uncover items and\n\
score by catching the others in their flames. The package holds the game\n\
server, the client with its own art, sounds and music, a second theme,\n\
computer players, and an example service unit for a dedicated server.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://blastgrid.invalid/")
# dpkg-shlibdeps adds the C and C++ runtimes, SDL and SDL_mixer; SDL 1.2 comes as the
# layer over SDL 2 (the shim, what the build uses) or as the classic library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl1.2-compat-shim | libsdl1.2debian (>= 1.2.15)")
# Music (-m) plays with the game's own instruments (Blastgrid.sf2 beside each
# tune) through SDL_mixer's FluidSynth, which libsdl-mixer1.2 brings along: no
# General MIDI sound font is needed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
