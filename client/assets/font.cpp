// Proportional bitmap font. The image describes its own layout: magenta runs
// along row 0 separate the glyphs, rows 1.. hold them, and the bottom-left
// pixel names the background colour.
#include "client/assets/font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bg {

namespace {

constexpr char FontContact[] = "Please report this: see \"Reporting problems\" in the README.";
constexpr Uint32 NoPixel = 0xFFFFFFFFu;  // never a magenta or key value of any format
constexpr int FirstGlyphChar = 33;       // '!'
constexpr int LastGlyphChar = 126;       // '~'
constexpr int MaxRuns = 256;

BitmapFont DefaultFontStore;

// Flushes right away so the message is on stdout before any exit that may follow.
void ReportPixelError(const char* what) {
  std::printf("FONT ERROR: %s in GetPixel. %s\n", what, FontContact);
  std::fflush(stdout);
}

// Glyph g lies between runs g and g + 1; only printable characters have one.
bool HasGlyph(const BitmapFont& font, unsigned char ch) {
  if (font.Image == nullptr || ch < FirstGlyphChar || ch > LastGlyphChar) return false;
  const int g = ch - FirstGlyphChar;
  // For 'A' (65), g is 32, so the font needs at least 34 runs: glyph 32 lies between runs 32 and
  // 33.
  return g + 1 < font.Runs;
}

// The space is as wide as glyph 0; a font without glyph 0 gives it no width.
int SpaceAdvance(const BitmapFont& font) {
  return font.Runs >= 2 ? font.Markers[2] - font.Markers[1] : 0;
}

int Advance(const BitmapFont& font, unsigned char ch) {
  if (ch == ' ') return SpaceAdvance(font);
  if (!HasGlyph(font, ch)) return 0;
  const int g = ch - FirstGlyphChar;
  // The advance is the gap from the end of run g to the start of run g + 1. For example, run 0
  // covering columns 0..1 gives markers 0 and 2, and run 1 covering 7..8 gives 7 and 9, so '!'
  // advances 7 - 2 = 5.
  return font.Markers[2 * g + 2] - font.Markers[2 * g + 1];
}

void DrawGlyph(SDL_Surface* destination, const BitmapFont& font, int pen, int y, int g) {
  const std::int32_t* m = font.Markers;
  // The source reaches from mid-run to mid-run, so half of each neighbouring marker run is copied
  // with the glyph; row 0 is skipped via source.y = 1.
  const int a = (m[2 * g] + m[2 * g + 1]) / 2;      // middle of the run before
  const int b = (m[2 * g + 2] + m[2 * g + 3]) / 2;  // middle of the run after
  const int runWidth = m[2 * g + 1] - m[2 * g];
  SDL_Rect source;
  source.x = static_cast<Sint16>(a);
  source.y = 1;
  source.w = static_cast<Uint16>(b - a);
  // Height counts the marker row, which holds no glyph pixels.
  source.h = static_cast<Uint16>(font.Height - 1);
  // pen - runWidth / 2 with its half truncated toward zero, so the glyph's own
  // first column lands on the pen.
  SDL_Rect place;
  // With run g at [0, 2), a is 1 and runWidth is 2, so place.x is pen - 1 and source column 2, the
  // glyph's first, lands on the pen.
  place.x = static_cast<Sint16>((2 * pen - runWidth) / 2);
  place.y = static_cast<Sint16>(y);
  place.w = 0;
  place.h = 0;
  // Background pixels are left out by the colour key BuildGlyphMap sets on the image.
  SDL_BlitSurface(font.Image, &source, destination, &place);
}

}  // namespace

// Checks each coordinate separately, reports the first that is out of range and returns NoPixel;
// the value returned is the raw pixel in the surface's own format, read without locking.
Uint32 GetPixel(SDL_Surface* surface, int x, int y) {
  if (x < 0) {
    ReportPixelError("x too small");
    return NoPixel;
  }
  if (x >= surface->w) {
    ReportPixelError("x too big");
    return NoPixel;
  }
  // A hostile image cannot make us read past its rows either.
  if (y < 0) {
    ReportPixelError("y too small");
    return NoPixel;
  }
  if (y >= surface->h) {
    ReportPixelError("y too big");
    return NoPixel;
  }
  const SDL_PixelFormat* format = surface->format;
  const Uint8* p =
      static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * format->BytesPerPixel;
  switch (format->BytesPerPixel) {
    case 1: return *p;
    case 2: {
      // memcpy reads the bytes without needing the row to be aligned for a Uint16.
      Uint16 v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case 3:
      // Picks each channel's byte by its shift in bytes and maps the three back into one pixel
      // value.
      return SDL_MapRGB(surface->format, p[format->Rshift / 8], p[format->Gshift / 8],
                        p[format->Bshift / 8]);
    case 4: {
      Uint32 v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    default: return NoPixel;
  }
}

void BuildGlyphMap(BitmapFont& font) {
  if (font.Image == nullptr) {
    std::printf("The font has not been loaded!\n");
    std::fflush(stdout);
    std::exit(1);
  }
  SDL_Surface* image = font.Image;
  // Clears the previous layout so a rebuilt font keeps no runs from an earlier image.
  std::memset(font.Markers, 0, sizeof font.Markers);
  font.Runs = 0;
  // Locks only when SDL requires it; locked records whether an unlock is owed.
  const bool locked = SDL_MUSTLOCK(image) && SDL_LockSurface(image) == 0;
  const Uint32 magenta = SDL_MapRGB(image->format, 255, 0, 255);
  // An image with no rows has no row 0 to scan, so width 0 skips the loop.
  const int width = image->h > 0 ? image->w : 0;
  int i = 0;
  for (int x = 0; x < width; ++x) {
    if (GetPixel(image, x, 0) != magenta) continue;
    if (font.Runs == MaxRuns) break;  // the table is full; later runs define nothing
    // The start is the first magenta column; the loop below moves x to the first non-magenta
    // column, stored as the exclusive end. It stops at width - 1, so a run touching the right edge
    // ends there.
    font.Markers[i++] = x;
    while (x < width - 1 && GetPixel(image, x, 0) == magenta) ++x;
    font.Markers[i++] = x;
    ++font.Runs;
  }
  if (locked) SDL_UnlockSurface(image);
  font.Height = image->h;
  // The bottom-left pixel's value becomes the key, so every pixel of that colour is left out when
  // glyphs are blitted.
  if (image->w > 0 && image->h > 0)
    SDL_SetColorKey(image, SDL_SRCCOLORKEY, GetPixel(image, 0, image->h - 1));
}

BitmapFont& DefaultFont() { return DefaultFontStore; }

void SetDefaultFont(SDL_Surface* image) {
  DefaultFontStore.Image = image;
  BuildGlyphMap(DefaultFontStore);
}

// The image pointer is dropped, not freed; the caller still owns it.
void ResetDefaultFont() { DefaultFontStore = BitmapFont{}; }

void DrawText(SDL_Surface* destination, const BitmapFont& font, int x, int y, const char* text) {
  if (destination == nullptr || text == nullptr || font.Image == nullptr) return;
  int pen = x;
  for (const char* c = text; *c != '\0'; ++c) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    // A character without a glyph draws nothing and still moves the pen by Advance, which is
    // non-zero only for the space.
    if (HasGlyph(font, ch)) DrawGlyph(destination, font, pen, y, ch - FirstGlyphChar);
    pen += Advance(font, ch);
  }
}

void DrawDefaultText(SDL_Surface* destination, int x, int y, const char* text) {
  DrawText(destination, DefaultFontStore, x, y, text);
}

int MeasureText(const BitmapFont& font, const char* text) {
  if (text == nullptr) return 0;
  int width = 0;
  for (const char* c = text; *c != '\0'; ++c)
    width += Advance(font, static_cast<unsigned char>(*c));
  return width;
}

int MeasureDefaultText(const char* text) { return MeasureText(DefaultFontStore, text); }

void DrawTextCentred(SDL_Surface* destination, const BitmapFont& font, int y, const char* text) {
  if (destination == nullptr) return;
  // On a 240-pixel-wide destination, a 50-pixel text starts at 120 - 25 = 95.
  DrawText(destination, font, destination->w / 2 - MeasureText(font, text) / 2, y, text);
}

void DrawDefaultTextCentred(SDL_Surface* destination, int y, const char* text) {
  DrawTextCentred(destination, DefaultFontStore, y, text);
}

namespace {

constexpr Uint32 CursorBlinkMs = 500;

// Blits the saved strip back across the full width at row y, erasing the previous text and cursor,
// then draws the text and a '|' after it. Only the video surface is pushed to the screen.
void RedrawLine(SDL_Surface* destination, SDL_Surface* strip, const BitmapFont& font, int x, int y,
                const char* text, bool cursor) {
  SDL_Rect place = {0, static_cast<Sint16>(y), 0, 0};
  SDL_BlitSurface(strip, nullptr, destination, &place);
  DrawText(destination, font, x, y, text);
  if (cursor) DrawText(destination, font, x + MeasureText(font, text), y, "|");
  if (destination == SDL_GetVideoSurface())
    SDL_UpdateRect(destination, 0, y, static_cast<Uint32>(strip->w), static_cast<Uint32>(strip->h));
}

// Applies one typed key to the text; true when the line is finished.
bool EditLine(const BitmapFont& font, int maximumWidth, char* text, int capacity, Uint16 unicode) {
  const std::size_t length = std::strlen(text);
  // 13 is carriage return, which finishes the line; 8 is backspace, which drops the last byte.
  if (unicode == 13) return true;
  if (unicode == 8) {
    if (length > 0) text[length - 1] = '\0';
  } else if (unicode >= 32 && unicode <= 127 && static_cast<int>(length) + 1 < capacity) {
    std::snprintf(text + length, static_cast<std::size_t>(capacity) - length, "%c",
                  static_cast<char>(unicode));
    // A character that makes the line wider than maximumWidth is removed again.
    if (MeasureText(font, text) > maximumWidth) text[length] = '\0';
  }
  return false;
}

}  // namespace

void ReadTextLine(SDL_Surface* destination, const BitmapFont& font, int x, int y, int maximumWidth,
                  char* text, int capacity) {
  if (destination == nullptr || text == nullptr || capacity < 1) return;
  // Forces a terminator so strlen in EditLine stays within the buffer even for unterminated input.
  text[capacity - 1] = '\0';
  const int stripHeight = font.Height > 0 ? font.Height : 1;
  SDL_Surface* strip = SDL_CreateRGBSurface(SDL_SWSURFACE, destination->w, stripHeight,
                                            destination->format->BitsPerPixel,
                                            destination->format->Rmask, destination->format->Gmask,
                                            destination->format->Bmask, destination->format->Amask);
  if (strip == nullptr) return;
  SDL_Rect saved = {0, static_cast<Sint16>(y), static_cast<Uint16>(destination->w),
                    static_cast<Uint16>(stripHeight)};
  // Saves what lies under the line so each redraw can restore it.
  SDL_BlitSurface(destination, &saved, strip, nullptr);
  // The previous setting is restored after the loop.
  const int previousUnicode = SDL_EnableUNICODE(1);

  bool cursor = true;
  Uint32 lastBlink = SDL_GetTicks();
  RedrawLine(destination, strip, font, x, y, text, cursor);
  bool done = false;
  while (!done) {
    SDL_Event event;
    if (SDL_PollEvent(&event) == 0) {
      // While idle, the cursor toggles every CursorBlinkMs, and the 10 ms sleep keeps the loop
      // from spinning.
      if (SDL_GetTicks() - lastBlink >= CursorBlinkMs) {
        cursor = !cursor;
        lastBlink = SDL_GetTicks();
        RedrawLine(destination, strip, font, x, y, text, cursor);
      }
      SDL_Delay(10);
      continue;
    }
    if (event.type == SDL_QUIT) {
      // Leave the close request for the caller rather than block for ever.
      SDL_PushEvent(&event);
      break;
    }
    if (event.type != SDL_KEYDOWN) continue;
    done = EditLine(font, maximumWidth, text, capacity, event.key.keysym.unicode);
    // Once the line is finished, it is drawn one last time without the cursor.
    RedrawLine(destination, strip, font, x, y, text, cursor && !done);
  }
  SDL_EnableUNICODE(previousUnicode);
  SDL_FreeSurface(strip);
}

void ReadDefaultTextLine(SDL_Surface* destination, int x, int y, int maximumWidth, char* text,
                         int capacity) {
  ReadTextLine(destination, DefaultFontStore, x, y, maximumWidth, text, capacity);
}

}  // namespace bg
