# Where `cmake --install` puts the game, laid out as Debian ships games:
#   PREFIX/games/                    the programs and the launcher blastgrid
#   PREFIX/share/games/blastgrid/    the data files the client reads, themes/
#   PREFIX/share/applications/       the desktop entry
#   PREFIX/share/pixmaps/            the icon
#   PREFIX/share/man/man6/           the manual pages
include(GNUInstallDirs)
set(BLASTGRID_INSTALL_GAMESDIR "games" CACHE STRING
  "Directory of the programs, relative to the install prefix")
set(BLASTGRID_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/games/blastgrid" CACHE STRING
  "Directory of the game's data files, relative to the install prefix")

# The launcher finds the data directory relative to itself, so an installed
# tree can be moved (cmake --install --prefix, DESTDIR, a package).
file(RELATIVE_PATH BLASTGRID_DATA_FROM_GAMES
  /prefix/${BLASTGRID_INSTALL_GAMESDIR} /prefix/${BLASTGRID_INSTALL_DATADIR})
