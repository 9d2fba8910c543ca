// assetgen DATA_DIR GAME_DIR PREVIEW_PNG
// Reads the text sources in DATA_DIR and writes the game's data files into
// GAME_DIR (sheet, font, scenery, sound effects, music) and the preview picture.
#include "font.h"
#include "image.h"
#include "music.h"
#include "pixelart.h"
#include "preview.h"
#include "scenery.h"
#include "sheet.h"
#include "sound.h"
#include "source.h"

#include <string>

using namespace assetgen;

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage: assetgen DATA_DIR GAME_DIR PREVIEW_PNG");
  const std::string data = std::string(argv[1]) + "/";
  const std::string game = std::string(argv[2]) + "/";

  Palette palette = ReadPalette(data + "palette.txt");
  SheetArt art;
  art.Figures = ReadCells(data + "figures.txt", palette, 18, 24, FigureCells);
  art.Tiles = ReadCells(data + "tiles.txt", palette, 16, 16, TileCells);
  art.Scenery = ReadCells(data + "scenery.txt", palette, 16, 16, SceneryCells);
  CheckBodyColours(art);
  Image sheet = BuildSheet(art);
  WriteFile(game + "Blastgrid.bmp", EncodeBmp24(sheet));

  Image font = BuildFontImage(data + "font.txt");
  WriteFile(game + "Arial_10.bmp", EncodeBmp24(font));

  Scenery scenery = ReadScenery(data + "scenery_layout.txt");
  WriteFile(game + "Blastgrid.scn", scenery.FileBytes);

  std::vector<SoundEffect> sounds = ReadSounds(data + "sounds.txt");
  if (sounds.size() != 4) Fail("sounds.txt must define sounds 0 to 3");
  for (const SoundEffect& sound : sounds) {
    WriteFile(game + "Blastgrid" + std::to_string(sound.Number) + ".wav", EncodeWav(sound));
  }

  WriteFile(game + "Blastgrid.mid", EncodeMidi(ReadMusic(data + "music.txt")));

  WriteFile(argv[3], EncodePng(BuildPreview(art, sheet, scenery, font)));
  return 0;
}
