#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "SDL.h"
#include "SDL_mixer.h"
#include "web/canvas.h"

struct SDL_RWops {
  std::vector<Uint8> Bytes;
};
struct Mix_Chunk {
  int Id;
};
struct Mix_Music {
  int Id;
};

namespace {

SDL_Surface* Screen = nullptr;
std::vector<Uint8> CanvasCopy;  // what the canvas shows, as RGBA
std::deque<SDL_Event> Events;

Uint8 MaskShift(Uint32 mask) {
  Uint8 shift = 0;
  if (mask == 0) return 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

Uint8 MaskLoss(Uint32 mask) {
  Uint8 bits = 0;
  for (mask >>= MaskShift(mask); mask & 1; mask >>= 1) ++bits;
  return static_cast<Uint8>(8 - std::min<Uint8>(bits, 8));
}

SDL_PixelFormat* NewFormat(int depth, Uint32 r, Uint32 g, Uint32 b, Uint32 a) {
  auto* f = new SDL_PixelFormat{};
  f->BitsPerPixel = static_cast<Uint8>(depth);
  f->BytesPerPixel = static_cast<Uint8>((depth + 7) / 8);
  if (depth == 8) {
    f->palette = new SDL_Palette{256, new SDL_Color[256]{}};
  } else {
    if (r == 0 && g == 0 && b == 0 && depth >= 24) {
      r = 0xFF0000;
      g = 0xFF00;
      b = 0xFF;
    }
    f->Rmask = r, f->Gmask = g, f->Bmask = b, f->Amask = a;
    f->Rshift = MaskShift(r), f->Gshift = MaskShift(g), f->Bshift = MaskShift(b);
    f->Ashift = MaskShift(a);
    f->Rloss = MaskLoss(r), f->Gloss = MaskLoss(g), f->Bloss = MaskLoss(b);
    f->Aloss = a ? MaskLoss(a) : 8;
  }
  f->alpha = 255;
  return f;
}

Uint32 ReadPixel(const SDL_Surface* s, int x, int y) {
  const Uint8* p =
      static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
  switch (s->format->BytesPerPixel) {
    case 1: return p[0];
    case 2: return static_cast<Uint32>(p[0] | p[1] << 8);
    case 3: return static_cast<Uint32>(p[0] | p[1] << 8 | p[2] << 16);
    default: return static_cast<Uint32>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
  }
}

void WritePixel(SDL_Surface* s, int x, int y, Uint32 v) {
  Uint8* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
  for (int i = 0; i < s->format->BytesPerPixel; ++i) p[i] = static_cast<Uint8>(v >> (8 * i));
}

// The part of `rect` (nullptr: all) inside the surface.
SDL_Rect Clip(const SDL_Surface* s, const SDL_Rect* rect) {
  if (!rect) return SDL_Rect{0, 0, static_cast<Uint16>(s->w), static_cast<Uint16>(s->h)};
  const int x0 = std::max<int>(rect->x, 0), y0 = std::max<int>(rect->y, 0);
  const int x1 = std::min<int>(rect->x + rect->w, s->w),
            y1 = std::min<int>(rect->y + rect->h, s->h);
  if (x1 <= x0 || y1 <= y0) return SDL_Rect{0, 0, 0, 0};
  return SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0),
                  static_cast<Uint16>(y1 - y0)};
}

// The frames and the window are 32-bit XRGB, and so are all the pictures
// drawn onto them, some with an alpha byte: those blits take this loop, the
// general one's results without its conversions. False where it does not
// apply.
bool BlitXrgb(const SDL_Surface* src, int sx, int sy, SDL_Surface* dst, int dx, int dy, int w,
              int h, bool keyed, bool blend) {
  const SDL_PixelFormat* sf = src->format;
  const SDL_PixelFormat* df = dst->format;
  auto xrgb = [](const SDL_PixelFormat* f) {
    return !f->palette && f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 &&
           f->Bmask == 0xFF;
  };
  if (!xrgb(sf) || !xrgb(df) || df->Amask != 0 || (sf->Amask != 0 && sf->Amask != 0xFF000000))
    return false;
  for (int y = 0; y < h; ++y) {
    const Uint8* in = static_cast<const Uint8*>(src->pixels) + (sy + y) * src->pitch + sx * 4;
    Uint8* out = static_cast<Uint8*>(dst->pixels) + (dy + y) * dst->pitch + dx * 4;
    for (int x = 0; x < w; ++x) {
      Uint32 pixel;
      std::memcpy(&pixel, in + 4 * x, 4);
      if (keyed && pixel == sf->colorkey) continue;
      if (blend) {
        const int a = sf->Amask ? static_cast<int>(pixel >> 24) : sf->alpha;
        if (a == 0) continue;
        if (a != 255) {
          Uint32 under;
          std::memcpy(&under, out + 4 * x, 4);
          auto mix = [&](int shift) {
            const int s = static_cast<int>(pixel >> shift & 0xFF);
            const int d = static_cast<int>(under >> shift & 0xFF);
            return static_cast<Uint32>(static_cast<Uint8>(d + ((s - d) * a) / 255)) << shift;
          };
          pixel = mix(16) | mix(8) | mix(0);
        }
      }
      pixel &= 0xFFFFFF;
      std::memcpy(out + 4 * x, &pixel, 4);
    }
  }
  return true;
}

}  // namespace

SDL_Surface* SDL_CreateRGBSurfaceFrom(void* pixels, int width, int height, int depth, int pitch,
                                      Uint32 r, Uint32 g, Uint32 b, Uint32 a) {
  if (width < 0 || height < 0 || (depth != 8 && depth != 16 && depth != 24 && depth != 32))
    return nullptr;
  auto* s = new SDL_Surface{};
  s->format = NewFormat(depth, r, g, b, a);
  s->w = width;
  s->h = height;
  s->pitch = static_cast<Uint16>(pitch);
  s->pixels = pixels;
  s->flags = SDL_PREALLOC | (a ? SDL_SRCALPHA : 0);
  s->clip_rect = SDL_Rect{0, 0, static_cast<Uint16>(width), static_cast<Uint16>(height)};
  s->refcount = 1;
  return s;
}

SDL_Surface* SDL_CreateRGBSurface(Uint32, int width, int height, int depth, Uint32 r, Uint32 g,
                                  Uint32 b, Uint32 a) {
  const int pitch = (width * ((depth + 7) / 8) + 3) & ~3;
  SDL_Surface* s = SDL_CreateRGBSurfaceFrom(nullptr, width, height, depth, pitch, r, g, b, a);
  if (!s) return nullptr;
  s->pixels = new Uint8[static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height) + 1]{};
  s->flags &= ~SDL_PREALLOC;
  return s;
}

void SDL_FreeSurface(SDL_Surface* s) {
  if (!s || s == Screen) return;
  if (!(s->flags & SDL_PREALLOC)) delete[] static_cast<Uint8*>(s->pixels);
  if (s->format->palette) {
    delete[] s->format->palette->colors;
    delete s->format->palette;
  }
  delete s->format;
  delete s;
}

int SDL_LockSurface(SDL_Surface*) { return 0; }
void SDL_UnlockSurface(SDL_Surface*) {}

int SDL_SetColorKey(SDL_Surface* s, Uint32 flag, Uint32 key) {
  if (flag & SDL_SRCCOLORKEY) {
    s->flags |= SDL_SRCCOLORKEY;
    s->format->colorkey = key;
  } else {
    s->flags &= ~SDL_SRCCOLORKEY;
    s->format->colorkey = 0;
  }
  return 0;
}

int SDL_SetAlpha(SDL_Surface* s, Uint32 flag, Uint8 alpha) {
  if (flag & SDL_SRCALPHA) s->flags |= SDL_SRCALPHA;
  else s->flags &= ~SDL_SRCALPHA;
  s->format->alpha = alpha;
  return 0;
}

int SDL_SetColors(SDL_Surface* s, SDL_Color* colors, int first, int count) {
  SDL_Palette* palette = s->format->palette;
  if (!palette || first < 0) return 0;
  for (int i = 0; i < count && first + i < palette->ncolors; ++i)
    palette->colors[first + i] = colors[i];
  return 1;
}

Uint32 SDL_MapRGBA(const SDL_PixelFormat* f, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  if (f->palette) {
    // The nearest colour of the palette.
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < f->palette->ncolors; ++i) {
      const SDL_Color& c = f->palette->colors[i];
      const int d = (c.r - r) * (c.r - r) + (c.g - g) * (c.g - g) + (c.b - b) * (c.b - b);
      if (d < bestDistance) bestDistance = d, best = i;
    }
    return static_cast<Uint32>(best);
  }
  return static_cast<Uint32>(r >> f->Rloss) << f->Rshift |
         static_cast<Uint32>(g >> f->Gloss) << f->Gshift |
         static_cast<Uint32>(b >> f->Bloss) << f->Bshift |
         (f->Amask ? (static_cast<Uint32>(a >> f->Aloss) << f->Ashift) & f->Amask : 0);
}

Uint32 SDL_MapRGB(const SDL_PixelFormat* f, Uint8 r, Uint8 g, Uint8 b) {
  return SDL_MapRGBA(f, r, g, b, 255);
}

void SDL_GetRGBA(Uint32 pixel, const SDL_PixelFormat* f, Uint8* r, Uint8* g, Uint8* b, Uint8* a) {
  if (f->palette) {
    const SDL_Color& c = f->palette->colors[pixel & 0xFF];
    *r = c.r, *g = c.g, *b = c.b, *a = 255;
    return;
  }
  // Fewer than 8 bits spread over the whole range, as SDL does.
  auto expand = [](Uint32 v, Uint8 loss) {
    return static_cast<Uint8>((v << loss) | (loss ? (v << loss) >> (8 - loss) : 0));
  };
  *r = expand((pixel & f->Rmask) >> f->Rshift, f->Rloss);
  *g = expand((pixel & f->Gmask) >> f->Gshift, f->Gloss);
  *b = expand((pixel & f->Bmask) >> f->Bshift, f->Bloss);
  *a = f->Amask ? expand((pixel & f->Amask) >> f->Ashift, f->Aloss) : 255;
}

void SDL_GetRGB(Uint32 pixel, const SDL_PixelFormat* f, Uint8* r, Uint8* g, Uint8* b) {
  Uint8 a;
  SDL_GetRGBA(pixel, f, r, g, b, &a);
}

int SDL_FillRect(SDL_Surface* dst, SDL_Rect* rect, Uint32 color) {
  const SDL_Rect area = Clip(dst, rect);
  for (int y = area.y; y < area.y + area.h; ++y)
    for (int x = area.x; x < area.x + area.w; ++x) WritePixel(dst, x, y, color);
  return 0;
}

int SDL_UpperBlit(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect) {
  if (!src || !dst) return -1;
  // The source part, then where it lands, both clipped.
  SDL_Rect from = Clip(src, srcrect);
  if (srcrect) {
    from.w =
        static_cast<Uint16>(std::max(0, std::min<int>(srcrect->x + srcrect->w, src->w) - from.x));
    from.h =
        static_cast<Uint16>(std::max(0, std::min<int>(srcrect->y + srcrect->h, src->h) - from.y));
  }
  int dx = dstrect ? dstrect->x : 0, dy = dstrect ? dstrect->y : 0;
  if (srcrect) dx += from.x - srcrect->x, dy += from.y - srcrect->y;
  int sx = from.x, sy = from.y, w = from.w, h = from.h;
  if (dx < 0) sx -= dx, w += dx, dx = 0;
  if (dy < 0) sy -= dy, h += dy, dy = 0;
  w = std::min(w, dst->w - dx);
  h = std::min(h, dst->h - dy);
  if (dstrect) {
    dstrect->x = static_cast<Sint16>(dx);
    dstrect->y = static_cast<Sint16>(dy);
    dstrect->w = static_cast<Uint16>(std::max(w, 0));
    dstrect->h = static_cast<Uint16>(std::max(h, 0));
  }
  if (w <= 0 || h <= 0) return 0;
  const SDL_PixelFormat* sf = src->format;
  const SDL_PixelFormat* df = dst->format;
  const bool keyed = src->flags & SDL_SRCCOLORKEY;
  const bool blend = (src->flags & SDL_SRCALPHA) && (sf->Amask || sf->alpha != 255);
  if (BlitXrgb(src, sx, sy, dst, dx, dy, w, h, keyed, blend)) return 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Uint32 pixel = ReadPixel(src, sx + x, sy + y);
      if (keyed && pixel == sf->colorkey) continue;
      Uint8 r, g, b, a;
      SDL_GetRGBA(pixel, sf, &r, &g, &b, &a);
      if (!blend) {
        WritePixel(dst, dx + x, dy + y, SDL_MapRGBA(df, r, g, b, a));
        continue;
      }
      if (!sf->Amask) a = sf->alpha;
      if (a == 0) continue;
      if (a != 255) {
        Uint8 dr, dg, db, da;
        SDL_GetRGBA(ReadPixel(dst, dx + x, dy + y), df, &dr, &dg, &db, &da);
        r = static_cast<Uint8>(dr + ((r - dr) * a) / 255);
        g = static_cast<Uint8>(dg + ((g - dg) * a) / 255);
        b = static_cast<Uint8>(db + ((b - db) * a) / 255);
        a = da;
      }
      WritePixel(dst, dx + x, dy + y, SDL_MapRGBA(df, r, g, b, a));
    }
  return 0;
}

SDL_Surface* SDL_DisplayFormatAlpha(SDL_Surface* s) {
  SDL_Surface* out = SDL_CreateRGBSurface(0, s->w, s->h, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  if (!out) return nullptr;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      const Uint32 pixel = ReadPixel(s, x, y);
      Uint8 r, g, b, a;
      SDL_GetRGBA(pixel, s->format, &r, &g, &b, &a);
      if ((s->flags & SDL_SRCCOLORKEY) && pixel == s->format->colorkey) a = 0;
      WritePixel(out, x, y, SDL_MapRGBA(out->format, r, g, b, a));
    }
  out->flags |= SDL_SRCALPHA;
  return out;
}

SDL_Surface* SDL_DisplayFormat(SDL_Surface* s) {
  SDL_Surface* out = SDL_CreateRGBSurface(0, s->w, s->h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  if (!out) return nullptr;
  const Uint32 flags = s->flags;
  s->flags &= ~(SDL_SRCCOLORKEY | SDL_SRCALPHA);
  SDL_UpperBlit(s, nullptr, out, nullptr);
  s->flags = flags;
  return out;
}

// The changed part of the window's RGBA copy goes to the canvas. The
// ImageData is a view on the module's memory, made again when the memory
// grows (which replaces its buffer) or the window changes size (which also
// clears the canvas, so the copy then starts again in full). A
// desynchronized canvas hands its frames to the compositor straight away,
// not through a redraw of the whole page: a fraction of the browser's work
// for each frame. Browsers without it take it as an ordinary canvas.
EM_JS(void, PutOnCanvas, (const Uint8* rgba, int width, int height, int x, int y, int w, int h), {
  const canvas = Module["canvas"];
  if (canvas.width != width || canvas.height != height) {
    canvas.width = width;
    canvas.height = height;
  }
  let image = Module.canvasImage;
  if (!image || image.data.buffer != HEAPU8.buffer || image.data.byteOffset != rgba ||
      image.width != width || image.height != height) {
    image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width,
                          height);
    Module.canvasImage = image;
  }
  if (!Module.canvasContext)
    Module.canvasContext = canvas.getContext("2d", {alpha : false, desynchronized : true});
  Module.canvasContext.putImageData(image, 0, 0, x, y, w, h);
});

SDL_Surface* SDL_SetVideoMode(int width, int height, int, Uint32) {
  if (width <= 0 || height <= 0) return Screen;
  if (Screen) {
    SDL_Surface* old = Screen;
    Screen = nullptr;
    SDL_FreeSurface(old);
  }
  Screen = SDL_CreateRGBSurface(0, width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  // Zero alpha differs from every pixel: the first update sends all of it.
  CanvasCopy.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  return Screen;
}

SDL_Surface* SDL_GetVideoSurface() { return Screen; }

void SDL_UpdateRect(SDL_Surface* screen, Sint32, Sint32, Uint32, Uint32) {
  if (!screen || screen != Screen) return;
  const bg::web::CanvasArea changed =
      bg::web::CopyChanged(static_cast<const Uint8*>(screen->pixels), screen->pitch, screen->w,
                           screen->h, CanvasCopy.data());
  if (changed.W > 0)
    PutOnCanvas(CanvasCopy.data(), screen->w, screen->h, changed.X, changed.Y, changed.W,
                changed.H);
}

void SDL_WM_SetCaption(const char*, const char*) {}
int SDL_WM_IconifyWindow() { return 0; }

SDL_RWops* SDL_RWFromFile(const char* file, const char* mode) {
  if (!file || !mode) return nullptr;
  FILE* f = std::fopen(file, "rb");
  if (!f) return nullptr;
  auto* rw = new SDL_RWops;
  Uint8 buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    rw->Bytes.insert(rw->Bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return rw;
}

SDL_RWops* SDL_RWFromConstMem(const void* mem, int size) {
  auto* rw = new SDL_RWops;
  if (size > 0)
    rw->Bytes.assign(static_cast<const Uint8*>(mem), static_cast<const Uint8*>(mem) + size);
  return rw;
}

int SDL_RWclose(SDL_RWops* rw) {
  delete rw;
  return 0;
}

namespace {

Uint32 Le(const std::vector<Uint8>& b, std::size_t at, int bytes) {
  Uint32 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Uncompressed bottom-up or top-down BMPs of 8, 24 or 32 bits.
SDL_Surface* ReadBmp(const std::vector<Uint8>& b) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return nullptr;
  const Uint32 offset = Le(b, 10, 4), headerSize = Le(b, 14, 4);
  const int width = static_cast<int>(Le(b, 18, 4));
  int height = static_cast<int>(Le(b, 22, 4));
  const int depth = static_cast<int>(Le(b, 28, 2));
  const Uint32 compression = Le(b, 30, 4);
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  if (compression != 0 && !(compression == 3 && depth == 32)) return nullptr;
  if (depth != 8 && depth != 24 && depth != 32) return nullptr;
  const std::size_t rowBytes =
      (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth / 8) + 3) & ~std::size_t{3};
  if (offset > b.size() || rowBytes * static_cast<std::size_t>(height) > b.size() - offset)
    return nullptr;
  SDL_Surface* s = depth == 8 ? SDL_CreateRGBSurface(0, width, height, 8, 0, 0, 0, 0)
                   : depth == 24
                       ? SDL_CreateRGBSurface(0, width, height, 24, 0xFF0000, 0xFF00, 0xFF, 0)
                       : SDL_CreateRGBSurface(0, width, height, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  if (!s) return nullptr;
  if (depth == 8) {
    Uint32 colours = Le(b, 46, 4);
    if (colours == 0 || colours > 256) colours = 256;
    const std::size_t table = 14 + headerSize;
    for (Uint32 i = 0; i < colours && table + 4 * i + 3 < b.size(); ++i) {
      SDL_Color& c = s->format->palette->colors[i];
      c.b = b[table + 4 * i], c.g = b[table + 4 * i + 1], c.r = b[table + 4 * i + 2];
    }
  }
  for (int y = 0; y < height; ++y) {
    const std::size_t row =
        offset + rowBytes * static_cast<std::size_t>(topDown ? y : height - 1 - y);
    std::memcpy(static_cast<Uint8*>(s->pixels) + y * s->pitch, b.data() + row,
                static_cast<std::size_t>(width) * static_cast<std::size_t>(depth / 8));
  }
  return s;
}

}  // namespace

SDL_Surface* SDL_LoadBMP_RW(SDL_RWops* src, int freesrc) {
  if (!src) return nullptr;
  SDL_Surface* s = ReadBmp(src->Bytes);
  if (freesrc) SDL_RWclose(src);
  return s;
}

int SDL_Init(Uint32) { return 0; }
int SDL_InitSubSystem(Uint32) { return 0; }
void SDL_Quit() {}
const char* SDL_GetError() { return ""; }
Uint32 SDL_GetTicks() { return static_cast<Uint32>(emscripten_get_now()); }
void SDL_Delay(Uint32) {}

const char* SDL_GetKeyName(SDLKey) { return "unknown key"; }
int SDL_EnableUNICODE(int) { return 0; }

int SDL_PollEvent(SDL_Event* event) {
  if (Events.empty()) return 0;
  if (event) *event = Events.front();
  Events.pop_front();
  return 1;
}
int SDL_PushEvent(SDL_Event* event) {
  // A page that nobody serves would pile up events without end.
  if (Events.size() < 256) Events.push_back(*event);
  return 0;
}
int SDL_WaitEvent(SDL_Event* event) { return SDL_PollEvent(event); }

struct SDL_mutex {
  int Unused;
};
// Shared code reads a missing lock as a failed start; one stand-in serves all.
SDL_mutex* SDL_CreateMutex() {
  static SDL_mutex lock;
  return &lock;
}
void SDL_DestroyMutex(SDL_mutex*) {}
int SDL_mutexP(SDL_mutex*) { return 0; }
int SDL_mutexV(SDL_mutex*) { return 0; }
SDL_Thread* SDL_CreateThread(int (*)(void*), void*) { return nullptr; }
void SDL_WaitThread(SDL_Thread*, int*) {}

int SDL_NumJoysticks() { return 0; }
SDL_Joystick* SDL_JoystickOpen(int) { return nullptr; }
int SDL_JoystickEventState(int) { return 0; }

// Sound effects and music through the page's audio. Browsers let a page's
// audio start only on a key press (or a click), so the audio context is made
// on the first one, and sounds before it are dropped: a context costs the
// browser a steady share of a core, for a while even when suspended. It runs
// while sounds or music play and rests half a second after the last sound
// ends with no music on, started again by the next sound (some milliseconds
// late then). Should a browser refuse to start it without a key press, the
// next key press does.
//
// A tune is an Ogg Vorbis file beside the page, one loop long, fetched when
// it is loaded and decoded once the context is there. Music that starts
// before the first key press, or before its tune is decoded, is heard from
// then on, at the place where it would be had it sounded from the start.
// Module.musicState tells the page what the music does.
EM_JS(int, AudioOpen, (), {
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return -1;
  if (Module.audioPlay) return 0;
  const effects = [];  // each {rate, channels: [Float32Array]}, then its buffer
  const tunes = [];    // each {url, state, bytes (until decoded), buffer}
  let music = null;    // the tune that plays: {tune, since, source}
  let audio = null;
  let playing = 0;
  let rest = 0;
  const state = {file : "", state : "", playing : false, starts : 0};
  Module.musicState = state;
  // The tune that plays, else the one loaded last.
  function show() {
    const tune = music ? music.tune : tunes[tunes.length - 1];
    if (tune) state.file = tune.url, state.state = tune.state;
    state.playing = Boolean(music && music.source);
  }
  function report(tune, what) {
    tune.state = what;
    show();
  }
  function restSoon() {
    clearTimeout(rest);
    rest = setTimeout(
        function() {
          if (playing > 0 || music || audio.state != "running") return;
          // A sound that came while it went to rest wakes it again.
          audio.suspend().then(function() {
            if (playing > 0 || music) audio.resume();
          });
        },
        500);
  }
  function startMusic() {
    if (!audio || !music || music.source || !music.tune.buffer) return;
    const buffer = music.tune.buffer;
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    source.connect(audio.destination);
    source.start(0, ((performance.now() - music.since) / 1000) % buffer.duration);
    music.source = source;
    clearTimeout(rest);
    if (audio.state == "suspended") audio.resume();
    show();
  }
  function decode(tune) {
    if (!audio || !tune.bytes) return;
    const bytes = tune.bytes;
    tune.bytes = null;
    audio.decodeAudioData(bytes).then(
        function(buffer) {
          tune.buffer = buffer;
          report(tune, "decoded");
          startMusic();
        },
        function() { report(tune, "undecodable"); });
  }
  Module.audioAdd = function(rate, channels) {
    effects.push({rate : rate, channels : channels});
    return effects.length - 1;
  };
  Module.audioOnKey = function() {
    if (!audio) {
      audio = new Context();
      Module.audio = audio;
      for (const effect of effects) {
        effect.buffer =
            audio.createBuffer(effect.channels.length, effect.channels[0].length, effect.rate);
        effect.channels.forEach(function(data, c) { effect.buffer.getChannelData(c).set(data); });
      }
      tunes.forEach(decode);
      audio.resume();
      restSoon();
    } else if ((playing > 0 || music) && audio.state == "suspended") {
      audio.resume();
    }
  };
  Module.audioPlay = function(id) {
    if (!audio || !effects[id]) return;
    if (audio.state == "suspended") audio.resume();
    const source = audio.createBufferSource();
    source.buffer = effects[id].buffer;
    source.connect(audio.destination);
    playing += 1;
    clearTimeout(rest);
    source.onended = function() {
      playing -= 1;
      if (playing == 0) restSoon();
    };
    source.start();
  };
  Module.musicLoad = function(url) {
    const tune = {url : url, state : "", bytes : null, buffer : null};
    tunes.push(tune);
    report(tune, "loading");
    fetch(url)
        .then(function(response) {
          if (!response.ok) throw new Error(url + ": " + response.status);
          return response.arrayBuffer();
        })
        .then(
            function(bytes) {
              tune.bytes = bytes;
              report(tune, "fetched");
              decode(tune);
            },
            function(error) {
              report(tune, "missing");
              console.warn("no music: " + error);
              if (Module.onMusicMissing) Module.onMusicMissing();
            });
    return tunes.length - 1;
  };
  Module.musicHalt = function() {
    if (!music) return;
    if (music.source) music.source.stop();
    music = null;
    show();
    if (audio && playing == 0) restSoon();
  };
  Module.musicPlay = function(id) {
    Module.musicHalt();
    if (!tunes[id]) return;
    music = {tune : tunes[id], since : performance.now(), source : null};
    state.starts += 1;
    show();
    startMusic();
  };
  return 0;
});
EM_JS(int, AudioAddEffect, (const Sint16* samples, int count, int channels, int rate), {
  if (!Module.audioAdd) return -1;
  const frames = Math.floor(count / channels);
  if (frames <= 0) return -1;
  const data = [];
  for (let c = 0; c < channels; ++c) {
    const channel = new Float32Array(frames);
    for (let i = 0; i < frames; ++i) channel[i] = HEAP16[(samples >> 1) + i * channels + c] / 32768;
    data.push(channel);
  }
  return Module.audioAdd(rate, data);
});
EM_JS(void, AudioPlay, (int id), {
  if (Module.audioPlay) Module.audioPlay(id);
});
EM_JS(int, MusicLoad, (const char* url),
      { return Module.musicLoad ? Module.musicLoad(UTF8ToString(url)) : -1; });
EM_JS(void, MusicPlay, (int id), {
  if (Module.musicPlay) Module.musicPlay(id);
});
EM_JS(void, MusicHalt, (), {
  if (Module.musicHalt) Module.musicHalt();
});

int Mix_OpenAudio(int, Uint16, int, int) { return AudioOpen(); }
void Mix_CloseAudio() {}

Mix_Chunk* Mix_LoadWAV_RW(SDL_RWops* src, int freesrc) {
  if (!src) return nullptr;
  const std::vector<Uint8>& b = src->Bytes;
  Mix_Chunk* chunk = nullptr;
  // RIFF/WAVE with a 16-bit PCM "fmt " chunk, then "data".
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 &&
      std::memcmp(b.data() + 8, "WAVE", 4) == 0) {
    int channels = 0, rate = 0, bits = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
      const Uint32 size = Le(b, at + 4, 4);
      if (size > b.size() - at - 8) break;
      if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
        channels = static_cast<int>(Le(b, at + 10, 2));
        rate = static_cast<int>(Le(b, at + 12, 4));
        bits = static_cast<int>(Le(b, at + 22, 2));
      } else if (std::memcmp(b.data() + at, "data", 4) == 0 && bits == 16 && channels > 0) {
        std::vector<Sint16> samples(size / 2);
        std::memcpy(samples.data(), b.data() + at + 8, samples.size() * 2);
        const int id =
            AudioAddEffect(samples.data(), static_cast<int>(samples.size()), channels, rate);
        if (id >= 0) chunk = new Mix_Chunk{id};
        break;
      }
      at += 8 + size + (size & 1);
    }
  }
  if (freesrc) SDL_RWclose(src);
  return chunk;
}

void Mix_FreeChunk(Mix_Chunk* chunk) { delete chunk; }
int Mix_PlayChannelTimed(int, Mix_Chunk* chunk, int, int) {
  if (chunk) AudioPlay(chunk->Id);
  return 0;
}
// The tunes are MIDI files on the desktop; the page has each rendered to Ogg
// Vorbis beside it, a URL relative to the page. The file arrives later: a
// tune that is not there is reported to Module.onMusicMissing then.
Mix_Music* Mix_LoadMUS(const char* file) {
  if (!file) return nullptr;
  std::string url = file;
  if (url.starts_with("./")) url.erase(0, 2);
  const std::size_t dot = url.rfind('.');
  if (url.empty() || dot == std::string::npos || url.find('/', dot) != std::string::npos)
    return nullptr;
  url.replace(dot + 1, std::string::npos, "ogg");
  const int id = MusicLoad(url.c_str());
  return id >= 0 ? new Mix_Music{id} : nullptr;
}
void Mix_FreeMusic(Mix_Music* music) { delete music; }
// The tune loops however often it is asked to play: the client asks for
// no end.
int Mix_PlayMusic(Mix_Music* music, int) {
  if (!music) return -1;
  MusicPlay(music->Id);
  return 0;
}
int Mix_HaltMusic() {
  MusicHalt();
  return 0;
}
int Mix_SetSoundFonts(const char*) { return 0; }
const char* Mix_GetSoundFonts() { return nullptr; }
