// Fuzz target: the settings reader on arbitrary files, as the launcher and
// the client read them at start.
//
// Input layout: the whole input is the file.
//
// Checked: every value reads back (or falls back) without fault; a file
// that does not load cleanly is explained in one line of printable ASCII,
// of bounded length, that quotes no byte of the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "launcher/menu.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bg::Settings s;
  s.LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& key : bg::KeySettings) (void)s.GetString(bg::GroupKeys, key.Key, "");
  std::string problem;
  (void)s.GetString(bg::GroupPlayer, bg::KeyName, "");
  (void)s.GetString(bg::GroupPlayer, bg::KeyTheme, "");
  (void)s.GetBool(bg::GroupPlayer, bg::KeySound, true, &problem);
  (void)s.GetBool(bg::GroupClient, bg::KeyMessages, false, &problem);
  (void)s.GetInt(bg::GroupHost, bg::KeyPort, 1, &problem);
  (void)s.GetIntList(bg::GroupGamepad, bg::KeyPadBomb, {}, &problem);
  // The launcher's saved games: each item reads as a game or is dropped.
  for (const char* key : {bg::KeyFavourites, bg::KeyRecent})
    for (const std::string& item : s.GetStringList(bg::GroupJoin, key)) {
      bg::launcher::SavedGame game;
      if (!bg::launcher::ReadSavedGame(item, game)) continue;
      FUZZ_CHECK(game.Port >= 1 && game.Port <= 65535, "port %d", game.Port);
      for (unsigned char c : game.Label) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "byte %d in a label", c);
    }
  const std::string& reason = s.Reason();
  FUZZ_CHECK(s.Damaged() == !reason.empty(), "damaged %d, reason \"%s\"", s.Damaged(),
             reason.c_str());
  FUZZ_CHECK(reason.size() < 120, "a reason of %zu bytes", reason.size());
  for (unsigned char c : reason) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "byte %d in the reason", c);
  return 0;
}
