/*
 * Reads the client's command-line words into ClientSettings. Each word is looked up in a table by
 * its first two characters, and a value option consumes the word after it. The matching option
 * then writes its field, or bumps a counter that the main routine acts on later.
 */
#include "client/client_options.h"

#include <cstring>

namespace bg {

namespace {

enum class Option {
  LocalPort,
  ServerAddress,
  ServerPort,
  Name,
  Quiet,
  Music,
  Iconify,
  Theme,
  Ai,
  NoSmoothing
};

// Word holds the two characters plus the terminator; only the first two are compared.
struct OptionEntry {
  char Word[3];
  Option Meaning;
  bool TakesValue;
};

constexpr OptionEntry OptionTable[] = {
    {"-p", Option::LocalPort, true},  {"-h", Option::ServerAddress, true},
    {"-s", Option::ServerPort, true}, {"-n", Option::Name, true},
    {"-q", Option::Quiet, false},     {"-m", Option::Music, false},
    {"-i", Option::Iconify, false},   {"-t", Option::Theme, true},
    {"-a", Option::Ai, true},         {"-g", Option::NoSmoothing, false},
};

const OptionEntry* FindOption(const char* word) {
  for (const OptionEntry& entry : OptionTable)
    if (word[0] == entry.Word[0] && word[1] == entry.Word[1]) return &entry;
  return nullptr;
}

void ApplyOption(Option option, const char* value, ClientSettings& settings) {
  switch (option) {
    case Option::LocalPort: settings.LocalPort = ReadPort(value); break;
    case Option::ServerAddress: settings.ServerAddressText = value; break;
    case Option::ServerPort: settings.ServerPort = ReadPort(value); break;
    case Option::Name: settings.PlayerName = value; break;
    case Option::Quiet: settings.SoundEffectsOn = false; break;
    case Option::Music: settings.MusicOn = true; break;
    case Option::Iconify: ++settings.IconifyRequests; break;
    case Option::Theme:
      // A longer directory would not fit SheetPath; the previous one stays.
      if (std::strlen(value) > MaxThemeDirectory) ++settings.RefusedThemes;
      else settings.ThemeDirectory = value;
      break;
    case Option::Ai: ++settings.AiRequests; break;
    case Option::NoSmoothing: settings.SmoothingOn = false; break;
  }
}

}  // namespace

std::uint16_t ReadPort(const char* word) {
  std::uint32_t number = 0;
  for (const char* c = word; *c >= '0' && *c <= '9'; ++c)
    number = (number * 10 + (*c - '0')) & 0xFFFF;
  return static_cast<std::uint16_t>(number);
}

void ReadOptions(int argc, const char* const* argv, ClientSettings& settings) {
  for (int i = 1; i < argc; ++i) {
    const OptionEntry* entry = FindOption(argv[i]);
    if (!entry) continue;
    const char* value = nullptr;
    if (entry->TakesValue) {
      // A value option standing last ends the scan without being applied.
      if (i + 1 >= argc) break;
      value = argv[++i];
    }
    ApplyOption(entry->Meaning, value, settings);
  }
}

std::string SheetPathOf(const ClientSettings& settings) {
  return settings.ThemeDirectory + "/Blastgrid.bmp";
}

}  // namespace bg
