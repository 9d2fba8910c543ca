# The launcher, manual pages, desktop entry, service units and the Debian
# package (cpack -G DEB, or the `package` target).
set(BG_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(BG_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${BG_PACKAGING_OUT})

# Files that name installed paths (the service units) are made at install
# time from the prefix given then, so `cmake --install build --prefix /usr`
# on a tree configured for /usr/local names /usr/games/blastgridserver.
# DESTDIR (and CPack, below) stage the files elsewhere without changing them.
function(bg_install_configured template name destination)
  install(CODE "
    set(BLASTGRID_FULL_GAMESDIR \"\${CMAKE_INSTALL_PREFIX}/${BLASTGRID_INSTALL_GAMESDIR}\")
    set(BLASTGRID_EXAMPLES_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/blastgrid/examples\")
    configure_file(\"${template}\" \"${BG_PACKAGING_OUT}/installed/${name}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE
      FILES \"${BG_PACKAGING_OUT}/installed/${name}\")")
endfunction()
# Manual pages, compressed as Debian keeps them; gzip -n leaves out the name
# and time, so the files are the same on every build.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(BG_MAN_PAGES blastgrid blastgridserver blastgridclient blastgridbot blastgridreplay blastgridweb)
set(BG_MAN_OUTPUTS "")
foreach(page ${BG_MAN_PAGES})
  set(out ${BG_PACKAGING_OUT}/${page}.6.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${BG_PACKAGING}/man/${page}.6 > ${out}
    DEPENDS ${BG_PACKAGING}/man/${page}.6
    COMMENT "Compressing manual page ${page}(6)")
  list(APPEND BG_MAN_OUTPUTS ${out})
endforeach()
add_custom_target(bg_man_pages ALL DEPENDS ${BG_MAN_OUTPUTS})
install(FILES ${BG_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

install(FILES ${BG_PACKAGING}/blastgrid.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# One arena (blastgridserver), or one per port (blastgridserver@PORT), each
# announced on the LAN by its companion unit.
# blastgridweb@PORT lets browsers into the arena on PORT, when enabled.
set(BG_UNITS blastgridserver.service blastgridserver@.service blastgrid-announce@.service)
if(TARGET blastgridweb)
  list(APPEND BG_UNITS blastgridweb@.service)
endif()
foreach(unit ${BG_UNITS})
  bg_install_configured(${BG_PACKAGING}/${unit}.in ${unit} lib/systemd/system)
  bg_install_configured(${BG_PACKAGING}/${unit}.in ${unit} ${CMAKE_INSTALL_DATADIR}/doc/blastgrid/examples)
endforeach()
install(FILES ${BG_PACKAGING}/blastgridserver.default DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/blastgrid/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/blastgrid)
# Debian's copyright file and the changelog, compressed the same way every build.
add_custom_command(OUTPUT ${BG_PACKAGING_OUT}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${BG_PACKAGING}/changelog > ${BG_PACKAGING_OUT}/changelog.gz
  DEPENDS ${BG_PACKAGING}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(bg_changelog ALL DEPENDS ${BG_PACKAGING_OUT}/changelog.gz)
install(FILES ${BG_PACKAGING}/copyright ${BG_PACKAGING_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/blastgrid)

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
set(CPACK_PACKAGE_CONTACT "Blastgrid developers <blastgrid@blastgrid.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "networked bomb arena game for up to five players")
set(CPACK_PACKAGE_DESCRIPTION
  "Up to five players steer their figures through a grid of walls, drop bombs\n\
whose flames run along rows and columns, blow up bricks to uncover items and\n\
score by catching the others in their flames. The package holds the game\n\
server, the client with its own art, sounds and music, a second theme,\n\
computer players, and an example service unit for a dedicated server.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Staged through DESTDIR, so that the files made at install time name the
# package's prefix and not the staging directory.
set(CPACK_SET_DESTDIR ON)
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
# LAN games are found and announced through avahi-daemon; without it the
# game works by address alone.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon")
# The maintainer scripts: systemd rereads the units after install, upgrade
# and removal; running arenas restart after an upgrade and stop before a
# removal.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${BG_PACKAGING}/debian/postinst;${BG_PACKAGING}/debian/prerm;${BG_PACKAGING}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
