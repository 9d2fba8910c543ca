// Proportional bitmap font: glyphs painted in an ordinary BMP, separated by
// runs of magenta marker pixels along the image's top row.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace bg {

struct BitmapFont {
  SDL_Surface* Image = nullptr;    // as loaded, not converted; keyed after BuildGlyphMap
  std::int32_t Markers[512] = {};  // run k: [markers[2k], markers[2k+1])
  int Height = 0;
  int Runs = 0;  // marker runs found (at most 256)
};

Uint32 GetPixel(SDL_Surface* surface, int x, int y);
void BuildGlyphMap(BitmapFont& font);
void SetDefaultFont(SDL_Surface* image);
BitmapFont& DefaultFont();
// Forgets the default font (the image is not freed); for tests.
void ResetDefaultFont();

void DrawText(SDL_Surface* destination, const BitmapFont& font, int x, int y, const char* text);
void DrawDefaultText(SDL_Surface* destination, int x, int y, const char* text);
int MeasureText(const BitmapFont& font, const char* text);
int MeasureDefaultText(const char* text);
void DrawTextCentred(SDL_Surface* destination, const BitmapFont& font, int y, const char* text);
void DrawDefaultTextCentred(SDL_Surface* destination, int y, const char* text);
// Blocking one-line editor; text must hold `capacity` bytes.
void ReadTextLine(SDL_Surface* destination, const BitmapFont& font, int x, int y, int maximumWidth,
                  char* text, int capacity);
void ReadDefaultTextLine(SDL_Surface* destination, int x, int y, int maximumWidth, char* text,
                         int capacity);

}  // namespace bg
