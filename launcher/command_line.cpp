/*
 * Turns the launcher's argument words into a CommandLine and checks the values the player typed,
 * with error lines that show outside text only in bounded form. ParseCommandLine first walks the
 * words, setting one action, gathering option values as raw strings, and passing single-dash words
 * to the client. Only after that walk does it check which options go with the chosen action and
 * parse the gathered values, so where an option stands in the list does not change the outcome.
 * AnchorThemeWords rewrites the client's words before the client is started.
 */
#include "launcher/command_line.h"

#include <sys/stat.h>

#include <cstdlib>

#include "launcher/resolve.h"
#include "protocol/text.h"
#include "protocol/udp.h"
#include "settings/settings.h"

namespace bg::launcher {
namespace {

// The client's options that take the next word as their value, by their
// first two characters.
bool ClientTakesValue(const std::string& word) {
  // Only the first two characters are compared, so "-t" and any longer word that begins with "-t"
  // both take the next word as their value.
  if (word.size() < 2) return false;
  const std::string head = word.substr(0, 2);
  return head == "-p" || head == "-h" || head == "-s" || head == "-n" || head == "-t" ||
         head == "-a";
}

bool AllDigits(const std::string& text) {
  // The limit of nine digits keeps atoi within the range of int, since 999999999 is less than
  // 2^31.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Outside text goes into our lines at this length at most.
constexpr std::size_t ShownLength = 64;

}  // namespace

bool ParseDottedAddress(const std::string& text, std::string* error) {
  std::uint32_t address = 0;
  // The parsed address is used only to decide validity and is then discarded.
  if (udp::ParseDottedQuad(text, address)) return true;
  if (error)
    *error = QuotedText(text, ShownLength) + " is not a dotted address such as 192.168.1.20";
  return false;
}

bool ParsePort(const std::string& text, int& port, std::string* error) {
  std::uint16_t value = 0;
  // Port 0 would ask the system for any port: no place to find a game.
  if (udp::ParsePort(text, value) && value != 0) {
    port = value;
    return true;
  }
  if (error) *error = QuotedText(text, ShownLength) + " is not a port: ports go from 1 to 65535";
  return false;
}

bool ParseBots(const std::string& text, int& bots, std::string* error) {
  if (AllDigits(text)) {
    const int value = std::atoi(text.c_str());
    if (value >= 0 && value <= MaxBots) {
      bots = value;
      return true;
    }
  }
  if (error)
    *error =
        QuotedText(text, ShownLength) + " computer players: choose 0 to " + std::to_string(MaxBots);
  return false;
}

bool ParseCommandLine(const std::vector<std::string>& words, CommandLine& line,
                      std::string* error) {
  // The reset means no field from an earlier call survives; a call that fails may still leave
  // fields that were parsed before the error.
  line = CommandLine{};
  bool hasMode = false;
  // A second action word fails, whichever actions the two words name.
  auto setMode = [&](Mode mode, const std::string& word) {
    if (hasMode) {
      if (error) *error = word + " cannot be combined with another action";
      return false;
    }
    hasMode = true;
    line.Mode = mode;
    return true;
  };
  auto value = [&](std::size_t& i, std::string& out) {
    // An option given as the last word has no value, and the error names that option.
    if (i + 1 >= words.size()) {
      if (error) *error = words[i] + " needs a value";
      return false;
    }
    out = words[++i];
    return true;
  };
  std::string bots, port, web;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    std::string text;
    if (word == "--list") {
      if (!setMode(Mode::List, word)) return false;
    } else if (word == "--host") {
      if (!setMode(Mode::Host, word)) return false;
    } else if (word == "--internet") {
      line.Internet = true;
    } else if (word == "--join") {
      if (!setMode(Mode::Join, word) || !value(i, text)) return false;
      // The port from ADDRESS:PORT goes into the same string as --port, so the later of the two
      // wins: "--join a:5000 --port 6000" keeps 6000.
      line.Port = -1;
      int joinPort = -1;
      if (!ParseHostAndPort(text, line.Address, joinPort, error)) return false;
      if (joinPort > 0) port = std::to_string(joinPort);
    } else if (word == "--announce") {
      // The value of --announce is the port of the server being announced.
      if (!setMode(Mode::Announce, word) || !value(i, port)) return false;
    } else if (word == "--bots") {
      if (!value(i, bots)) return false;
    } else if (word == "--port") {
      if (!value(i, port)) return false;
    } else if (word == "--web") {
      if (!value(i, web)) return false;
    } else if (word == "--name") {
      if (!value(i, line.Name)) return false;
    } else if (word == "--help") {
      if (!setMode(Mode::Help, word)) return false;
    } else if (word == "--version") {
      if (!setMode(Mode::Version, word)) return false;
    } else if (word.rfind("--", 0) == 0) {
      if (error)
        *error =
            "unknown option " + PrintableText(word, ShownLength) + " (blastgrid --help lists them)";
      return false;
    } else {
      // The client's words, with the value of a value option kept beside it.
      line.ClientWords.push_back(word);
      // The value is copied without being looked at, so a value that begins with "--" is never
      // read as a launcher option; an option given as the last word goes to the client alone.
      if (ClientTakesValue(word) && i + 1 < words.size()) line.ClientWords.push_back(words[++i]);
    }
  }
  // Each misplaced option is reported before its value is parsed, so a misplaced --bots with a bad
  // number names the misplacement.
  if (!bots.empty() && line.Mode != Mode::Host) {
    if (error) *error = "--bots goes with --host";
    return false;
  }
  if (line.Internet && line.Mode != Mode::Host) {
    if (error) *error = "--internet goes with --host";
    return false;
  }
  if (!bots.empty() && !ParseBots(bots, line.Bots, error)) return false;
  if (!web.empty() && line.Mode != Mode::Host) {
    if (error) *error = "--web goes with --host";
    return false;
  }
  if (!web.empty() && !ParsePort(web, line.WebPort, error)) return false;
  if (!port.empty() && !ParsePort(port, line.Port, error)) return false;
  // A port is accepted with --host, --join and --announce.
  if (!port.empty() && line.Mode != Mode::Host && line.Mode != Mode::Join &&
      line.Mode != Mode::Announce) {
    if (error) *error = "--port goes with --host";
    return false;
  }
  if (!line.Name.empty() && line.Mode != Mode::Announce) {
    if (error) *error = "--name goes with --announce";
    return false;
  }
  // Client words with no action start the client; no words at all leave the mode as Menu.
  if (!hasMode && !line.ClientWords.empty()) line.Mode = Mode::Client;
  // Host and Join may carry client words, and Client holds nothing else.
  if ((line.Mode == Mode::List || line.Mode == Mode::Announce || line.Mode == Mode::Help ||
       line.Mode == Mode::Version) &&
      !line.ClientWords.empty()) {
    if (error) *error = "client options go with --host, --join or alone";
    return false;
  }
  return true;
}

// Words are copied in order, with each value option taken together with the word after it, so a
// value is never read as an option.
std::vector<std::string> AnchorThemeWords(const std::vector<std::string>& words,
                                          const std::string& cwd) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    out.push_back(words[i]);
    if (!ClientTakesValue(words[i]) || i + 1 >= words.size()) continue;
    std::string value = words[++i];
    struct stat info {};
    // The option word is words[i-1], because i has already moved on to the value. Example: with
    // cwd /home/a and a directory /home/a/mine, "-t mine" becomes "-t /home/a/mine"; "-t
    // themes/frost", with no such directory there, stays as it is.
    if (words[i - 1].compare(0, 2, "-t") == 0 && !value.empty() && value[0] != '/' &&
        stat((cwd + "/" + value).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      value = cwd + "/" + value;
    out.push_back(value);
  }
  return out;
}

}  // namespace bg::launcher
