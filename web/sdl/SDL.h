// The part of the SDL 1.2 interface that the client's shared code uses,
// for the browser build: surfaces in memory with colour keys and alpha,
// BMP files, events, a clock, and no-op locks, threads and pads. The
// browser's own SDL emulation draws through canvases and ignores colour
// keys, so frames would not match the desktop's; this one blits as SDL
// does, pixel for pixel. The key codes are SDL 1.2's, so bindings and the
// shared input code read the same numbers as on the desktop; web/main.cpp
// translates the browser's keys into them.
#pragma once

#include <cstddef>
#include <cstdint>

using Uint8 = std::uint8_t;
using Uint16 = std::uint16_t;
using Uint32 = std::uint32_t;
using Sint16 = std::int16_t;
using Sint32 = std::int32_t;

inline constexpr Uint32 SDL_SWSURFACE = 0x00000000;
inline constexpr Uint32 SDL_ANYFORMAT = 0x10000000;
inline constexpr Uint32 SDL_FULLSCREEN = 0x80000000;
inline constexpr Uint32 SDL_RESIZABLE = 0x00000010;
inline constexpr Uint32 SDL_SRCCOLORKEY = 0x00001000;
inline constexpr Uint32 SDL_SRCALPHA = 0x00010000;
inline constexpr Uint32 SDL_PREALLOC = 0x01000000;

inline constexpr Uint32 SDL_INIT_AUDIO = 0x10;
inline constexpr Uint32 SDL_INIT_VIDEO = 0x20;
inline constexpr Uint32 SDL_INIT_JOYSTICK = 0x200;
inline constexpr int SDL_ENABLE = 1;

struct SDL_Color {
  Uint8 r, g, b, unused;
};
struct SDL_Palette {
  int ncolors;
  SDL_Color* colors;
};
struct SDL_PixelFormat {
  SDL_Palette* palette;
  Uint8 BitsPerPixel, BytesPerPixel;
  Uint8 Rloss, Gloss, Bloss, Aloss;
  Uint8 Rshift, Gshift, Bshift, Ashift;
  Uint32 Rmask, Gmask, Bmask, Amask;
  Uint32 colorkey;
  Uint8 alpha;
};
struct SDL_Rect {
  Sint16 x, y;
  Uint16 w, h;
};
struct SDL_Surface {
  Uint32 flags;
  SDL_PixelFormat* format;
  int w, h;
  Uint16 pitch;
  void* pixels;
  SDL_Rect clip_rect;
  int refcount;
};
#define SDL_MUSTLOCK(surface) 0

SDL_Surface* SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 Rmask,
                                  Uint32 Gmask, Uint32 Bmask, Uint32 Amask);
SDL_Surface* SDL_CreateRGBSurfaceFrom(void* pixels, int width, int height, int depth, int pitch,
                                      Uint32 Rmask, Uint32 Gmask, Uint32 Bmask, Uint32 Amask);
void SDL_FreeSurface(SDL_Surface* surface);
int SDL_LockSurface(SDL_Surface* surface);
void SDL_UnlockSurface(SDL_Surface* surface);
int SDL_SetColorKey(SDL_Surface* surface, Uint32 flag, Uint32 key);
int SDL_SetAlpha(SDL_Surface* surface, Uint32 flag, Uint8 alpha);
int SDL_SetColors(SDL_Surface* surface, SDL_Color* colors, int firstcolor, int ncolors);
int SDL_UpperBlit(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect);
#define SDL_BlitSurface SDL_UpperBlit
int SDL_FillRect(SDL_Surface* dst, SDL_Rect* dstrect, Uint32 color);
Uint32 SDL_MapRGB(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b);
Uint32 SDL_MapRGBA(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
void SDL_GetRGB(Uint32 pixel, const SDL_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b);
void SDL_GetRGBA(Uint32 pixel, const SDL_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b,
                 Uint8* a);
SDL_Surface* SDL_DisplayFormatAlpha(SDL_Surface* surface);
SDL_Surface* SDL_DisplayFormat(SDL_Surface* surface);

// The window: a 32-bit surface shown on the page's canvas by SDL_UpdateRect.
SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
SDL_Surface* SDL_GetVideoSurface();
void SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h);
void SDL_WM_SetCaption(const char* title, const char* icon);
int SDL_WM_IconifyWindow();

struct SDL_RWops;
SDL_RWops* SDL_RWFromFile(const char* file, const char* mode);
SDL_RWops* SDL_RWFromConstMem(const void* mem, int size);
int SDL_RWclose(SDL_RWops* context);
SDL_Surface* SDL_LoadBMP_RW(SDL_RWops* src, int freesrc);
#define SDL_LoadBMP(file) SDL_LoadBMP_RW(SDL_RWFromFile(file, "rb"), 1)

int SDL_Init(Uint32 flags);
int SDL_InitSubSystem(Uint32 flags);
void SDL_Quit();
const char* SDL_GetError();
Uint32 SDL_GetTicks();
// Never on the browser's main thread, which must not block: there it
// returns at once.
void SDL_Delay(Uint32 ms);

// Keys, with SDL 1.2's numbers.
enum SDLKey {
  SDLK_UNKNOWN = 0,
  SDLK_FIRST = 0,
  SDLK_BACKSPACE = 8,
  SDLK_TAB = 9,
  SDLK_RETURN = 13,
  SDLK_ESCAPE = 27,
  SDLK_SPACE = 32,
  SDLK_QUOTE = 39,
  SDLK_COMMA = 44,
  SDLK_MINUS = 45,
  SDLK_PERIOD = 46,
  SDLK_SLASH = 47,
  SDLK_0 = 48,
  SDLK_9 = 57,
  SDLK_SEMICOLON = 59,
  SDLK_EQUALS = 61,
  SDLK_LEFTBRACKET = 91,
  SDLK_BACKSLASH = 92,
  SDLK_RIGHTBRACKET = 93,
  SDLK_BACKQUOTE = 96,
  SDLK_a = 97,
  SDLK_d = 100,
  SDLK_s = 115,
  SDLK_t = 116,
  SDLK_w = 119,
  SDLK_z = 122,
  SDLK_DELETE = 127,
  SDLK_KP0 = 256,
  SDLK_KP4 = 260,
  SDLK_KP5 = 261,
  SDLK_KP6 = 262,
  SDLK_KP8 = 264,
  SDLK_KP9 = 265,
  SDLK_KP_PERIOD = 266,
  SDLK_KP_DIVIDE = 267,
  SDLK_KP_MULTIPLY = 268,
  SDLK_KP_MINUS = 269,
  SDLK_KP_PLUS = 270,
  SDLK_KP_ENTER = 271,
  SDLK_UP = 273,
  SDLK_DOWN = 274,
  SDLK_RIGHT = 275,
  SDLK_LEFT = 276,
  SDLK_INSERT = 277,
  SDLK_HOME = 278,
  SDLK_END = 279,
  SDLK_PAGEUP = 280,
  SDLK_PAGEDOWN = 281,
  SDLK_F1 = 282,
  SDLK_F11 = 292,
  SDLK_F12 = 293,
  SDLK_RSHIFT = 303,
  SDLK_LSHIFT = 304,
  SDLK_RCTRL = 305,
  SDLK_LCTRL = 306,
  SDLK_RALT = 307,
  SDLK_LALT = 308,
  SDLK_LAST = 323
};
enum SDLMod {
  KMOD_NONE = 0,
  KMOD_LSHIFT = 0x0001,
  KMOD_RSHIFT = 0x0002,
  KMOD_LCTRL = 0x0040,
  KMOD_RCTRL = 0x0080,
  KMOD_LALT = 0x0100,
  KMOD_RALT = 0x0200
};
#define KMOD_SHIFT (KMOD_LSHIFT | KMOD_RSHIFT)
#define KMOD_CTRL (KMOD_LCTRL | KMOD_RCTRL)
#define KMOD_ALT (KMOD_LALT | KMOD_RALT)
const char* SDL_GetKeyName(SDLKey key);
int SDL_EnableUNICODE(int enable);

enum {
  SDL_NOEVENT = 0,
  SDL_KEYDOWN = 2,
  SDL_KEYUP = 3,
  SDL_JOYAXISMOTION = 7,
  SDL_JOYHATMOTION = 9,
  SDL_JOYBUTTONDOWN = 10,
  SDL_JOYBUTTONUP = 11,
  SDL_QUIT = 12,
  SDL_VIDEORESIZE = 16
};
inline constexpr Uint8 SDL_HAT_CENTERED = 0x00;
inline constexpr Uint8 SDL_HAT_UP = 0x01;
inline constexpr Uint8 SDL_HAT_RIGHT = 0x02;
inline constexpr Uint8 SDL_HAT_DOWN = 0x04;
inline constexpr Uint8 SDL_HAT_LEFT = 0x08;

struct SDL_keysym {
  Uint8 scancode;
  SDLKey sym;
  SDLMod mod;
  Uint16 unicode;
};
struct SDL_KeyboardEvent {
  Uint8 type, which, state;
  SDL_keysym keysym;
};
struct SDL_JoyAxisEvent {
  Uint8 type, which, axis;
  Sint16 value;
};
struct SDL_JoyHatEvent {
  Uint8 type, which, hat, value;
};
struct SDL_JoyButtonEvent {
  Uint8 type, which, button, state;
};
struct SDL_ResizeEvent {
  Uint8 type;
  int w, h;
};
union SDL_Event {
  Uint8 type;
  SDL_KeyboardEvent key;
  SDL_JoyAxisEvent jaxis;
  SDL_JoyHatEvent jhat;
  SDL_JoyButtonEvent jbutton;
  SDL_ResizeEvent resize;
};
int SDL_PollEvent(SDL_Event* event);
int SDL_PushEvent(SDL_Event* event);
int SDL_WaitEvent(SDL_Event* event);

// The page has one thread: locks are no-ops and no thread starts.
struct SDL_mutex;
struct SDL_Thread;
SDL_mutex* SDL_CreateMutex();
void SDL_DestroyMutex(SDL_mutex* mutex);
int SDL_mutexP(SDL_mutex* mutex);
int SDL_mutexV(SDL_mutex* mutex);
SDL_Thread* SDL_CreateThread(int (*fn)(void*), void* data);
void SDL_WaitThread(SDL_Thread* thread, int* status);

// No pads: the browser's gamepads are left for later.
struct SDL_Joystick;
int SDL_NumJoysticks();
SDL_Joystick* SDL_JoystickOpen(int index);
int SDL_JoystickEventState(int state);

inline constexpr Uint16 AUDIO_S16LSB = 0x8010;
