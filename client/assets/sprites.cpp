// Loads the sprite sheet and cuts it into the figure, tile and scenery
// sprites; creates the off-screen surfaces the renderer draws into.
#include "client/assets/sprites.h"

#include <cstdlib>
#include <cstring>

#include "client/assets/font.h"
#include "client/assets/scenery.h"

namespace bg {

namespace {

struct Rgb {
  Uint8 R, G, B;
};

constexpr Rgb ColourKey = {ColourKeyRed, ColourKeyGreen, ColourKeyBlue};

// Slot 0's four body colours, and what each of the four sets turns them into.
constexpr Rgb BodyColours[4] = {{255, 247, 231}, {156, 189, 173}, {140, 107, 239}, {90, 49, 181}};
constexpr Rgb ColourSet[4][4] = {
    {{90, 90, 107}, {57, 57, 74}, {90, 90, 107}, {57, 57, 74}},
    {{90, 156, 255}, {57, 99, 189}, {90, 156, 255}, {57, 99, 189}},
    {{107, 247, 107}, {41, 181, 74}, {107, 247, 107}, {41, 140, 74}},
    {{231, 57, 41}, {156, 41, 57}, {231, 57, 41}, {123, 41, 57}},
};

constexpr int FigureWidth = 18;
constexpr int FigureHeight = 24;
constexpr int TileSize = 16;
constexpr int TilesTop = 25;

// A sprite that cannot be made leaves the client nothing to draw with.
SDL_Surface* Require(SDL_Surface* surface) {
  if (surface == nullptr) std::exit(ExitNoSheet);
  return surface;
}

SDL_Surface* NewSurfaceLike(const SDL_PixelFormat* format, int w, int h, Uint32 alphaMask) {
  SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, format->BitsPerPixel, format->Rmask,
                                        format->Gmask, format->Bmask, alphaMask);
  if (s != nullptr && format->palette != nullptr && s->format->palette != nullptr)
    SDL_SetColors(s, format->palette->colors, 0, format->palette->ncolors);
  return s;
}

// A new surface of the sprite's size and format, alpha and colour key included.
SDL_Surface* BlankCopy(SDL_Surface* sprite) {
  SDL_Surface* s = NewSurfaceLike(sprite->format, sprite->w, sprite->h, sprite->format->Amask);
  if (s == nullptr) return nullptr;
  if (sprite->flags & SDL_SRCALPHA) SDL_SetAlpha(s, SDL_SRCALPHA, sprite->format->alpha);
  else SDL_SetAlpha(s, 0, 255);
  if (sprite->flags & SDL_SRCCOLORKEY)
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, sprite->format->colorkey);
  return s;
}

Uint8* PixelAt(SDL_Surface* s, int x, int y) {
  return static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
}

// Copies pixel (sx, sy) of source to (dx, dy) of destination; both share one format.
void CopyPixel(SDL_Surface* source, int sx, int sy, SDL_Surface* destination, int dx, int dy) {
  std::memcpy(PixelAt(destination, dx, dy), PixelAt(source, sx, sy), source->format->BytesPerPixel);
}

// Keys ColourKey and converts to the display format with alpha: key-coloured
// pixels become alpha 0, all others alpha 255.
SDL_Surface* KeyAndConvert(SDL_Surface* surface) {
  SDL_SetColorKey(surface, SDL_SRCCOLORKEY,
                  SDL_MapRGB(surface->format, ColourKey.R, ColourKey.G, ColourKey.B));
  SDL_Surface* sprite = SDL_DisplayFormatAlpha(surface);
  SDL_FreeSurface(surface);
  return sprite;
}

SDL_Surface* LoadImage(const char* path) {
  SDL_RWops* file = SDL_RWFromFile(path, "rb");
  if (file == nullptr) return nullptr;
  return SDL_LoadBMP_RW(file, 1);
}

SDL_Surface* Cut(SDL_Surface* sheet, int x, int y, int w, int h) {
  SDL_Rect r = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                static_cast<Uint16>(h)};
  return Require(CutSprite(sheet, r));
}

void CutFigures(Assets& a, SDL_Surface* sheet) {
  SDL_Surface** f = a.PlayerFrames[0];
  for (int i = 0; i <= 3; ++i) {
    f[i] = Cut(sheet, 19 * i, 0, FigureWidth, FigureHeight);
    f[14 + i] = Cut(sheet, 76 + 19 * i, 0, FigureWidth, FigureHeight);
  }
  for (int i = 1; i <= 3; ++i) {
    f[3 + i] = Require(MirrorSprite(f[i]));
    f[17 + i] = Require(MirrorSprite(f[14 + i]));
  }
  for (int i = 0; i <= 6; ++i) {
    f[7 + i] = Cut(sheet, 152 + 19 * i, 0, FigureWidth, FigureHeight);
    f[21 + i] = Require(MirrorSprite(f[7 + i]));
  }
  for (int i = 0; i <= 8; ++i) f[28 + i] = Cut(sheet, 285 + 19 * i, 0, FigureWidth, FigureHeight);
  for (int s = 1; s <= 4; ++s)
    for (int i = 0; i < FigureFrames; ++i)
      a.PlayerFrames[s][i] = Require(RecolourSprite(f[i], s - 1));
}

void CutTiles(Assets& a, SDL_Surface* sheet) {
  SDL_Surface** t = a.TileTable;
  for (int i = 0; i <= 16; ++i) t[i] = Cut(sheet, 17 * i, TilesTop, TileSize, TileSize);
  for (int p = 0; p <= 3; ++p) {
    const int b = 17 + 9 * p;
    t[b + 8] = Cut(sheet, 289 + 51 * p, TilesTop, TileSize, TileSize);  // centre
    t[b + 3] = Cut(sheet, 306 + 51 * p, TilesTop, TileSize, TileSize);  // horizontal middle
    t[b + 1] = t[b + 3];
    t[b + 5] = Cut(sheet, 323 + 51 * p, TilesTop, TileSize, TileSize);  // right end
    t[b + 7] = Require(MirrorSprite(t[b + 5]));
    t[b + 4] = Require(RotateSprite(t[b + 5]));
    t[b + 6] = Require(RotateSprite(t[b + 7]));
    t[b + 0] = Require(RotateSprite(t[b + 1]));
    t[b + 2] = t[b + 0];
  }
  for (int i = 0; i <= 5; ++i) t[53 + i] = Cut(sheet, 493 + 17 * i, TilesTop, TileSize, TileSize);
}

}  // namespace

SDL_Surface* CutSprite(SDL_Surface* sheet, SDL_Rect rectangle) {
  if (sheet == nullptr) return nullptr;
  SDL_Surface* copy = NewSurfaceLike(sheet->format, rectangle.w, rectangle.h, sheet->format->Amask);
  if (copy == nullptr) return nullptr;
  // Whatever of the rectangle lies outside a too-small sheet stays ColourKey,
  // so it comes out transparent; the blit reads only what the sheet holds.
  SDL_FillRect(copy, nullptr, SDL_MapRGB(copy->format, ColourKey.R, ColourKey.G, ColourKey.B));
  // Copy, never blend: a sheet that came with an alpha channel or a key is
  // copied as it is and keyed afterwards like any other.
  SDL_Surface* plain = sheet;
  const Uint32 keyFlags = sheet->flags & (SDL_SRCCOLORKEY | SDL_SRCALPHA);
  const Uint32 key = sheet->format->colorkey;
  const Uint8 alpha = sheet->format->alpha;
  if (keyFlags != 0) {
    SDL_SetColorKey(plain, 0, 0);
    SDL_SetAlpha(plain, 0, 255);
  }
  SDL_BlitSurface(plain, &rectangle, copy, nullptr);
  if (keyFlags & SDL_SRCCOLORKEY) SDL_SetColorKey(plain, SDL_SRCCOLORKEY, key);
  if (keyFlags & SDL_SRCALPHA) SDL_SetAlpha(plain, SDL_SRCALPHA, alpha);
  return KeyAndConvert(copy);
}

SDL_Surface* MirrorSprite(SDL_Surface* sprite) {
  if (sprite == nullptr) return nullptr;
  SDL_Surface* mirror = BlankCopy(sprite);
  if (mirror == nullptr) return nullptr;
  SDL_LockSurface(sprite);
  SDL_LockSurface(mirror);
  for (int y = 0; y < sprite->h; ++y)
    for (int x = 0; x < sprite->w; ++x) CopyPixel(sprite, sprite->w - 1 - x, y, mirror, x, y);
  SDL_UnlockSurface(mirror);
  SDL_UnlockSurface(sprite);
  return mirror;
}

SDL_Surface* RotateSprite(SDL_Surface* sprite) {
  // Only square sprites turn into a sprite of the same size.
  if (sprite == nullptr || sprite->w != sprite->h) return nullptr;
  SDL_Surface* turned = BlankCopy(sprite);
  if (turned == nullptr) return nullptr;
  const int w = sprite->w;
  SDL_LockSurface(sprite);
  SDL_LockSurface(turned);
  // A quarter turn counter-clockwise: what points right comes to point up.
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < w; ++x) CopyPixel(sprite, x, y, turned, y, w - 1 - x);
  SDL_UnlockSurface(turned);
  SDL_UnlockSurface(sprite);
  return turned;
}

SDL_Color FigureColour(int slot) {
  const Rgb c = slot <= 0 ? BodyColours[0] : ColourSet[(slot - 1) % 4][0];
  return SDL_Color{c.R, c.G, c.B, 0};
}

SDL_Surface* RecolourSprite(SDL_Surface* sprite, int set) {
  if (sprite == nullptr || set < 0 || set > 3) return nullptr;
  // Flatten onto opaque ColourKey, then key and convert as a cut sprite is:
  // the copy is transparent exactly where the sprite was.
  SDL_Surface* flat = NewSurfaceLike(sprite->format, sprite->w, sprite->h, 0);
  if (flat == nullptr) return nullptr;
  SDL_FillRect(flat, nullptr, SDL_MapRGB(flat->format, ColourKey.R, ColourKey.G, ColourKey.B));
  SDL_BlitSurface(sprite, nullptr, flat, nullptr);
  SDL_Surface* copy = KeyAndConvert(flat);
  if (copy == nullptr) return nullptr;

  SDL_LockSurface(copy);
  for (int y = 0; y < copy->h; ++y) {
    for (int x = 0; x < copy->w; ++x) {
      Uint8* p = PixelAt(copy, x, y);
      Uint32 pixel = 0;
      std::memcpy(&pixel, p, copy->format->BytesPerPixel);
      Uint8 r, g, b, alpha;
      SDL_GetRGBA(pixel, copy->format, &r, &g, &b, &alpha);
      if (alpha != 255) continue;
      for (int k = 0; k < 4; ++k) {
        if (r != BodyColours[k].R || g != BodyColours[k].G || b != BodyColours[k].B) continue;
        const Rgb c = ColourSet[set][k];
        pixel = SDL_MapRGBA(copy->format, c.R, c.G, c.B, 255);
        std::memcpy(p, &pixel, copy->format->BytesPerPixel);
        break;
      }
    }
  }
  SDL_UnlockSurface(copy);
  return copy;
}

void LoadAssets(Assets& assets, const char* sheetPath, const char* fontPath,
                const char* fallbackSheetPath) {
  // Each path gets a second try on purpose: a file that is being replaced
  // at that moment (a theme reinstalled while the game starts) still loads,
  // and a missing file costs no more than one failed open.
  SDL_Surface* font = LoadImage(fontPath);
  if (font == nullptr) font = LoadImage(fontPath);
  if (font == nullptr) std::exit(ExitNoFontImage);
  SetDefaultFont(font);

  SDL_Surface* sheet = LoadImage(sheetPath);
  if (sheet == nullptr) sheet = LoadImage(fallbackSheetPath);
  if (sheet == nullptr) sheet = LoadImage(fallbackSheetPath);  // its second chance, as above
  if (sheet == nullptr) std::exit(ExitNoSheet);
  assets.Sheet = sheet;

  CutFigures(assets, sheet);
  CutTiles(assets, sheet);
  LoadScenery(assets, sheet, sheetPath);
}

void LoadAssets(Assets& assets, const char* sheetPath) {
  LoadAssets(assets, sheetPath, "./Arial_10.bmp", "./Blastgrid.bmp");
}

void FreeAssets(Assets& assets) {
  // Table entries may share a sprite: free each surface once.
  SDL_Surface* seen[2 + 5 * FigureFrames + TileCount + SceneryCount] = {};
  int count = 0;
  auto release = [&](SDL_Surface*& s) {
    if (s != nullptr) {
      bool known = false;
      for (int i = 0; i < count && !known; ++i) known = seen[i] == s;
      if (!known) {
        seen[count++] = s;
        SDL_FreeSurface(s);
      }
    }
    s = nullptr;
  };
  release(assets.OverlaySurface);
  release(assets.Sheet);
  for (auto& slot : assets.PlayerFrames)
    for (auto& s : slot) release(s);
  for (auto& s : assets.TileTable) release(s);
  for (auto& s : assets.SceneryImages) release(s);
  assets.HasScenery = false;
}

SDL_Surface* NewWindowSurface(int w, int h) {
  const SDL_Surface* window = SDL_GetVideoSurface();
  if (window == nullptr) std::exit(ExitNoSheet);
  return Require(NewSurfaceLike(window->format, w, h, window->format->Amask));
}

}  // namespace bg
