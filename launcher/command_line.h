// The launcher's command line: its own words start with "--"; words with a
// single leading "-" (and the values of the client's value options) go to
// the client unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bg::launcher {

enum class Mode {
  Menu,      // no words
  Client,    // client options only: start the client with them
  List,      // --list
  Host,      // --host [--bots N] [--port P] [--web W] [--internet]
  Join,      // --join ADDRESS|HOSTNAME[:PORT]
  Announce,  // --announce PORT [--name NAME]: announce a server started elsewhere
  Help,
  Version,  // --version
};

struct CommandLine {
  launcher::Mode Mode = launcher::Mode::Menu;
  int Bots = -1;          // -1: the saved setting
  int Port = -1;          // -1: the saved setting (host) or the default (join)
  bool Internet = false;  // --internet: open the port on the home router
  std::string Address;    // --join: a dotted address or a host name
  std::string Name;       // --announce
  int WebPort = -1;       // --web: browsers join through blastgridweb on this TCP port
  std::vector<std::string> ClientWords;
};

// Fills line and returns true, or returns false with one line in *error.
bool ParseCommandLine(const std::vector<std::string>& words, CommandLine& line, std::string* error);

// Validators, each giving one line for the player on failure.
bool ParseDottedAddress(const std::string& text, std::string* error);
bool ParsePort(const std::string& text, int& port, std::string* error);
bool ParseBots(const std::string& text, int& bots, std::string* error);

// The client looks for a theme (-t DIR) after changing to the data
// directory, so a relative DIR that exists as seen from `cwd` is made
// absolute; one that does not exist there (themes/frost) names an installed
// theme and stays as it is.
std::vector<std::string> AnchorThemeWords(const std::vector<std::string>& words,
                                          const std::string& cwd);

inline constexpr const char* Usage =
    "usage: blastgrid                            the menu\n"
    "       blastgrid --list                     games on this network\n"
    "       blastgrid --host [--bots N] [--port P] [--web W] [--internet]\n"
    "       blastgrid --join ADDRESS|HOSTNAME[:PORT]\n"
    "       blastgrid --announce PORT [--name NAME]\n"
    "       blastgrid --version\n"
    "       blastgrid CLIENT-OPTIONS...          the client with these options\n";

}  // namespace bg::launcher
