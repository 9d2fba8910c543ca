#include "client/window.h"

#include "client/assets/font.h"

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
      client.FallbackSurface = SDL_CreateRGBSurface(SDL_SWSURFACE, 240, 228, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    surface = client.FallbackSurface;
    width = surface ? 240 : 0;
    height = surface ? 228 : 0;
  }
  client.WindowSurface = surface;
  client.WindowWidth = width;
  client.WindowHeight = height;
}

void ShowFarewell(ClientState& client) {
  if (client.WindowSurface) {
    SDL_Rect whole = {0, 0, static_cast<Uint16>(client.WindowWidth), static_cast<Uint16>(client.WindowHeight)};
    SDL_FillRect(client.WindowSurface, &whole, 0);
  }
  client.LogRow = 2;
  LogLine(client, "blastgridclient version " BLASTGRID_VERSION);
  LogLine(client, "made by the Blastgrid developers");
}

}  // namespace bg
