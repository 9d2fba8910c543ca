#include "client/window.h"

#include "client/assets/font.h"
#include "client/scale.h"

namespace bg {

void UpdateWindow(ClientState& client) {
  // SDL reads a zero-sized rectangle as the whole screen; an empty window
  // has nothing to show, and an off-screen fallback surface is not shown.
  if (!client.WindowSurface || client.WindowSurface != SDL_GetVideoSurface()) return;
  if (client.WindowWidth <= 0 || client.WindowHeight <= 0) return;
  SDL_UpdateRect(client.WindowSurface, 0, 0, client.WindowWidth, client.WindowHeight);
}

void LogLine(ClientState& client, const char* text) {
  if (client.WindowSurface) DrawDefaultText(client.WindowSurface, 2, client.LogRow, text);
  client.LogRow += 14;
  UpdateWindow(client);
}

void ResizeWindow(ClientState& client, int requestedWidth, SetVideoModeFunction setVideoMode) {
  int width = requestedWidth < 0 ? 0 : requestedWidth & ~1;
  int height = width * 228 / 240;
  if (width == 0) {
    // SDL would take a zero size as "the desktop's size"; keep the surface.
    client.WindowWidth = 0;
    client.WindowHeight = 0;
    return;
  }
  SDL_Surface* surface = setVideoMode(width, height, 32, SDL_RESIZABLE);
  if (!surface && client.WindowWidth > 0) {
    width = client.WindowWidth;
    height = client.WindowHeight;
    surface = setVideoMode(width, height, 32, SDL_RESIZABLE);
  }
  if (surface) {
    if (client.FallbackSurface) SDL_FreeSurface(client.FallbackSurface);
    client.FallbackSurface = nullptr;
  } else {
    // No window at all: frames and the farewell go to an unseen surface of
    // the frame's size rather than nowhere.
    if (!client.FallbackSurface)
      client.FallbackSurface =
          SDL_CreateRGBSurface(SDL_SWSURFACE, 240, 228, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    surface = client.FallbackSurface;
    width = surface ? 240 : 0;
    height = surface ? 228 : 0;
  }
  client.WindowSurface = surface;
  client.WindowWidth = width;
  client.WindowHeight = height;
}

SDL_Rect LetterboxArea(int screenWidth, int screenHeight) {
  if (screenWidth <= 0 || screenHeight <= 0) return SDL_Rect{0, 0, 0, 0};
  int w = screenWidth, h = screenHeight;
  // Wider than the frame: full height; otherwise full width.
  if (static_cast<long>(screenWidth) * 228 >= static_cast<long>(screenHeight) * 240)
    w = static_cast<int>((static_cast<long>(screenHeight) * 240 * 2 + 228) / (2 * 228));
  else h = static_cast<int>((static_cast<long>(screenWidth) * 228 * 2 + 240) / (2 * 240));
  if (w > screenWidth) w = screenWidth;
  if (h > screenHeight) h = screenHeight;
  return SDL_Rect{static_cast<Sint16>((screenWidth - w) / 2),
                  static_cast<Sint16>((screenHeight - h) / 2), static_cast<Uint16>(w),
                  static_cast<Uint16>(h)};
}

void ToggleFullscreen(ClientState& client, SetVideoModeFunction setVideoMode) {
  if (client.Fullscreen) {
    client.Fullscreen = false;
    ResizeWindow(client, client.SavedWidth, setVideoMode);
    return;
  }
  // Width and height 0 ask for the desktop's own resolution.
  SDL_Surface* screen = setVideoMode(0, 0, 32, SDL_FULLSCREEN);
  if (screen == nullptr) {
    // Some drivers drop the window on a failed switch: set it again.
    ResizeWindow(client, client.WindowWidth, setVideoMode);
    return;
  }
  if (client.WindowWidth > 0) client.SavedWidth = client.WindowWidth;
  if (client.FallbackSurface) SDL_FreeSurface(client.FallbackSurface);
  client.FallbackSurface = nullptr;
  client.Fullscreen = true;
  client.WindowSurface = screen;
  client.WindowWidth = screen->w;
  client.WindowHeight = screen->h;
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  UpdateWindow(client);
}

void PresentFrameInWindow(ClientState& client, SDL_Surface* frame) {
  SDL_Surface* window = client.WindowSurface;
  if (!client.Fullscreen || window == nullptr || frame == nullptr) {
    PresentScaled(frame, window, client.Settings.SmoothingOn);
    return;
  }
  // A surface over the window's own pixels at the letterbox area, so the
  // scaler writes the frame straight into place and the bars stay black.
  const SDL_Rect area = LetterboxArea(client.WindowWidth, client.WindowHeight);
  if (area.w == 0 || area.h == 0) return;
  if (SDL_MUSTLOCK(window) && SDL_LockSurface(window) != 0) return;
  const SDL_PixelFormat* f = window->format;
  Uint8* origin =
      static_cast<Uint8*>(window->pixels) + area.y * window->pitch + area.x * f->BytesPerPixel;
  SDL_Surface* view =
      SDL_CreateRGBSurfaceFrom(origin, area.w, area.h, f->BitsPerPixel, window->pitch, f->Rmask,
                               f->Gmask, f->Bmask, f->Amask);
  if (view != nullptr) {
    PresentScaled(frame, view, client.Settings.SmoothingOn);
    SDL_FreeSurface(view);
  }
  if (SDL_MUSTLOCK(window)) SDL_UnlockSurface(window);
}

void ShowFarewell(ClientState& client) {
  if (client.WindowSurface) {
    SDL_Rect whole = {0, 0, static_cast<Uint16>(client.WindowWidth),
                      static_cast<Uint16>(client.WindowHeight)};
    SDL_FillRect(client.WindowSurface, &whole, 0);
  }
  client.LogRow = 2;
  LogLine(client, "blastgridclient version " BLASTGRID_VERSION);
  LogLine(client, "made by the Blastgrid developers");
}

}  // namespace bg
