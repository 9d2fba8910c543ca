// assetgen DATA_DIR GAME_DIR PREVIEW_PNG
//   Reads the text sources in DATA_DIR and writes the game's data files into
//   GAME_DIR (sheet, font, scenery, sound effects, music and its instruments)
//   and the preview picture.
// assetgen --theme DATA_DIR THEME_DIR OUT_DIR [PREVIEW_PNG]
//   Writes a theme's sheet, scenery, music and instruments into OUT_DIR (theme.h).
// assetgen --icon DATA_DIR ICON_PNG
//   Writes the desktop icon.
#include "tools/assetgen/font.h"
#include "tools/assetgen/image.h"
#include "tools/assetgen/music.h"
#include "tools/assetgen/pixelart.h"
#include "tools/assetgen/preview.h"
#include "tools/assetgen/scenery.h"
#include "tools/assetgen/sheet.h"
#include "tools/assetgen/sound.h"
#include "tools/assetgen/soundfont.h"
#include "tools/assetgen/source.h"
#include "tools/assetgen/theme.h"

#include <filesystem>
#include <string>

using namespace assetgen;

namespace {

constexpr const char* Usage =
    "usage: assetgen DATA_DIR GAME_DIR PREVIEW_PNG\n"
    "       assetgen --theme DATA_DIR THEME_DIR OUT_DIR [PREVIEW_PNG]\n"
    "       assetgen --icon DATA_DIR ICON_PNG";

int WriteTheme(const std::string& data, const std::string& theme, const std::string& out,
               const char* preview) {
  // The theme path is checked before anything is read or written.
  if (!std::filesystem::is_directory(theme)) Fail("no theme directory " + theme);
  // Sheet art comes from the data directory combined with the theme directory.
  SheetArt art = ReadSheetArt(data, theme);
  Image sheet = BuildSheet(art);
  WriteFile(out + "/Blastgrid.bmp", EncodeBmp24(sheet));
  Scenery scenery = ReadScenery(ThemeSource(data, theme, "scenery_layout.txt"));
  WriteFile(out + "/Blastgrid.scn", scenery.FileBytes);
  const Music music = ReadMusic(ThemeSource(data, theme, "music.txt"));
  WriteFile(out + "/Blastgrid.mid", EncodeMidi(music));
  WriteFile(out + "/Blastgrid.sf2",
            EncodeSoundFont(ReadInstruments(ThemeSource(data, theme, "instruments.txt")), music,
                            "Blastgrid theme"));
  // The preview's font is read from DATA_DIR/font.txt; theme mode writes no font file of its own.
  if (preview)
    WriteFile(preview,
              EncodePng(BuildPreview(art, sheet, scenery, BuildFontImage(data + "/font.txt"))));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // No arguments gives an empty mode, which falls through to the usage check.
  const std::string mode = argc > 1 ? argv[1] : "";
  // Theme mode takes three or four operands; the preview path is null when the fourth is absent.
  if (mode == "--theme" && (argc == 5 || argc == 6))
    return WriteTheme(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
  if (mode == "--icon" && argc == 4) {
    // Builds the icon from the data directory's sheet art with an empty theme, the same call the
    // default mode makes.
    WriteFile(argv[3], EncodePng(BuildIcon(ReadSheetArt(argv[2], ""))));
    return 0;
  }
  // Only three plain operands reach the default mode; a wrong count or any leading -- shows the
  // usage.
  if (argc != 4 || mode.starts_with("--")) Fail(Usage);
  // A slash is appended so file names can be concatenated; ReadSheetArt receives argv[1] without
  // it.
  const std::string data = std::string(argv[1]) + "/";
  const std::string game = std::string(argv[2]) + "/";

  SheetArt art = ReadSheetArt(argv[1], "");
  Image sheet = BuildSheet(art);
  WriteFile(game + "Blastgrid.bmp", EncodeBmp24(sheet));

  Image font = BuildFontImage(data + "font.txt");
  WriteFile(game + "Arial_10.bmp", EncodeBmp24(font));

  Scenery scenery = ReadScenery(data + "scenery_layout.txt");
  WriteFile(game + "Blastgrid.scn", scenery.FileBytes);

  std::vector<SoundEffect> sounds = ReadSounds(data + "sounds.txt");
  // Exactly four sounds; each goes to a file named by its number, so sound 2 becomes
  // Blastgrid2.wav.
  if (sounds.size() != 4) Fail("sounds.txt must define sounds 0 to 3");
  for (const SoundEffect& sound : sounds) {
    WriteFile(game + "Blastgrid" + std::to_string(sound.Number) + ".wav", EncodeWav(sound));
  }

  const Music music = ReadMusic(data + "music.txt");
  WriteFile(game + "Blastgrid.mid", EncodeMidi(music));
  WriteFile(game + "Blastgrid.sf2",
            EncodeSoundFont(ReadInstruments(data + "instruments.txt"), music, "Blastgrid"));

  // The preview reuses the font image built above instead of reading font.txt again.
  WriteFile(argv[3], EncodePng(BuildPreview(art, sheet, scenery, font)));
  return 0;
}
