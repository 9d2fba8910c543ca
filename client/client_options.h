// The client's command line: every word is matched on its first two
// characters; a value option takes the next word; unknown words are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/protocol.h"

namespace bg {

// SheetPath is ThemeDirectory + "/Blastgrid.bmp" and must stay within 255
// characters.
inline constexpr std::size_t MaxThemeDirectory = 241;

struct ClientSettings {
  std::uint16_t LocalPort = DefaultClientPort;
  std::string ServerAddressText;  // empty: this machine's own address
  std::uint16_t ServerPort = DefaultServerPort;
  std::string PlayerName;
  bool SoundEffectsOn = true;
  bool MusicOn = false;
  bool SmoothingOn = true;
  std::string ThemeDirectory = ".";
  // Options whose effect needs the window or the font; the main routine
  // carries them out once those exist.
  int IconifyRequests = 0;
  int AiRequests = 0;
  int RefusedThemes = 0;  // -t values too long for SheetPath
};

// The leading decimal digits of word, low 16 bits; 0 without leading digits.
std::uint16_t ReadPort(const char* word);

// Reads argv[1] .. argv[argc - 1] into settings. A value option standing
// last has no value and is ignored.
void ReadOptions(int argc, const char* const* argv, ClientSettings& settings);

std::string SheetPathOf(const ClientSettings& settings);

}  // namespace bg
