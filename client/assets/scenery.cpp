#include "client/assets/scenery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/arena.h"

namespace bg {

namespace {

constexpr int SceneryTop = 42;
constexpr int SceneryHeight = 58;  // only a sheet exactly this high has the scenery row
constexpr int FieldBase = '0';     // every number in a record is '0' + the number

bool ValidImage(int n) { return n >= 0 && n < SceneryCount; }

void DrawOverlayRecord(Assets& a, int image, int x, int y) {
  if (!ValidImage(image)) return;
  if (a.OverlaySurface == nullptr) {
    a.OverlaySurface = NewWindowSurface(ArenaColumns * CellPixels, ArenaRows * CellPixels);
    SDL_FillRect(a.OverlaySurface, nullptr,
                 SDL_MapRGB(a.OverlaySurface->format, ColourKeyRed, ColourKeyGreen, ColourKeyBlue));
  }
  // Any byte is a position; the blit cuts off what lies outside the overlay.
  SDL_Rect place = {static_cast<Sint16>(CellPixels * x), static_cast<Sint16>(CellPixels * y), 0, 0};
  SDL_BlitSurface(a.SceneryImages[image], nullptr, a.OverlaySurface, &place);
}

void ApplyCellRecord(Assets& a, int column, int row, int value) {
  if (column < 0 || column >= ArenaColumns || row < 0 || row >= ArenaRows) return;
  if (!ValidImage(value) && value != NoOverride) return;
  a.CellOverride[column][row] = static_cast<std::uint8_t>(value);
}

// Reads the three fields after a record type as they come; false when the
// file ends first.
bool ReadFields(std::FILE* file, int fields[3]) {
  for (int k = 0; k < 3; ++k) {
    const int c = std::fgetc(file);
    if (c == EOF) return false;
    fields[k] = c - FieldBase;
  }
  return true;
}

void ReadRecords(Assets& a, std::FILE* file) {
  for (;;) {
    const int type = std::fgetc(file);
    if (type == EOF || type == 255) return;
    if (type == '\n' || type == '\r') continue;
    if (type != '0' && type != '1') std::exit(ExitBadScenery);
    int f[3];
    if (!ReadFields(file, f)) return;  // a record cut short by the end is dropped
    if (type == '0') DrawOverlayRecord(a, f[0], f[1], f[2]);
    else ApplyCellRecord(a, f[0], f[1], f[2]);
  }
}

// Starts from no scenery at all, so that a second call replaces the first.
void ForgetScenery(Assets& a) {
  std::memset(a.CellOverride, NoOverride, sizeof a.CellOverride);
  for (SDL_Surface*& image : a.SceneryImages) {
    SDL_FreeSurface(image);
    image = nullptr;
  }
  SDL_FreeSurface(a.OverlaySurface);
  a.OverlaySurface = nullptr;
  a.HasScenery = false;
}

}  // namespace

std::string SceneryPathOf(const std::string& sheetPath) {
  if (sheetPath.size() < 3) return {};
  std::string path = sheetPath;
  path.replace(path.size() - 3, 3, "scn");
  return path;
}

void LoadScenery(Assets& assets, SDL_Surface* sheet, const char* sheetPath) {
  ForgetScenery(assets);
  if (sheet == nullptr || sheet->h != SceneryHeight) return;
  for (int n = 0; n < SceneryCount; ++n) {
    SDL_Rect r = {static_cast<Sint16>(17 * n), SceneryTop, 16, 16};
    assets.SceneryImages[n] = CutSprite(sheet, r);
    if (assets.SceneryImages[n] == nullptr) std::exit(ExitNoSheet);
  }
  assets.HasScenery = true;

  if (sheetPath == nullptr) return;
  const std::string path = SceneryPathOf(sheetPath);
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
  if (file == nullptr) return;
  ReadRecords(assets, file);
  if (assets.OverlaySurface != nullptr)
    SDL_SetColorKey(
        assets.OverlaySurface, SDL_SRCCOLORKEY,
        SDL_MapRGB(assets.OverlaySurface->format, ColourKeyRed, ColourKeyGreen, ColourKeyBlue));
  std::fclose(file);
}

SDL_Surface* CellSprite(const Assets& assets, int defaultTile, int column, int row) {
  if (column >= 0 && column < ArenaColumns && row >= 0 && row < ArenaRows) {
    const int n = assets.CellOverride[column][row];
    if (ValidImage(n) && assets.SceneryImages[n] != nullptr) return assets.SceneryImages[n];
  }
  if (defaultTile < 0 || defaultTile >= TileCount) return nullptr;
  return assets.TileTable[defaultTile];
}

}  // namespace bg
