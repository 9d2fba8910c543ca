// The browser client: the desktop client's record reader, compositor,
// scaler, input, chat and message area, run from the page's main loop. It
// talks to the game server through blastgridweb over one WebSocket, one
// datagram a message, and draws into the page's canvas.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <emscripten/websocket.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "client/client.h"
#include "client/client_options.h"
#include "client/events.h"
#include "client/input.h"
#include "client/window.h"
#include "protocol/protocol.h"
#include "web/keys.h"

using namespace bg;

namespace {

constexpr Uint32 JoinReplyWaitMs = 3000;  // as the desktop client waits
// The page's loop runs as often as the held keys go to the server, as the
// desktop's sender does; it has nothing to draw, so it never waits for the
// browser's animation frames, which would wake the page 60 times a second.
constexpr int InputTicksPerSecond = 10;

struct WebShell {
  ClientState Client;
  EMSCRIPTEN_WEBSOCKET_T Socket = 0;
  bool Open = false;
  bool Joined = false;
  bool GaveUp = false;
  Uint32 JoinSentMs = 0;
  MixerCues* Cues = nullptr;
};

WebShell* Shell = nullptr;

// The page's address for the bridge, its options from the query string.
EM_JS(void, BridgeAddress, (char* out, int size), {
  const scheme = location.protocol == "https:" ? "wss://" : "ws://";
  stringToUTF8(scheme + location.host + "/", out, size);
});
EM_JS(void, QueryValue, (const char* name, char* out, int size), {
  const value = new URLSearchParams(location.search).get(UTF8ToString(name)) || "";
  stringToUTF8(value, out, size);
});
// Browsers let a page's audio start on a key press (see web/sdl/sdl.cpp).
EM_JS(void, AudioOnKey, (), {
  if (Module.audioOnKey) Module.audioOnKey();
});
EM_JS(void, TellPage, (const char* what), {
  if (Module.onStatus) Module.onStatus(UTF8ToString(what));
});
// A tune arrives after the start (see web/sdl/sdl.cpp); one that is missing
// turns the music off as a missing file does on the desktop.
EM_JS(void, WatchMusic, (), {
  Module.onMusicMissing = function() { _WebMusicMissing(); };
});

std::string Query(const char* name) {
  char value[64];
  QueryValue(name, value, sizeof value);
  return value;
}

// The directory of a theme the page holds (a plain name whose sheet is in
// its files), else the page's own.
std::string ThemeDirectory(const std::string& name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!plain) return ".";
  const std::string directory = "./themes/" + name;
  std::FILE* sheet = std::fopen((directory + "/Blastgrid.bmp").c_str(), "rb");
  if (!sheet) return ".";
  std::fclose(sheet);
  return directory;
}

void GiveUp(WebShell& shell) {
  if (shell.GaveUp) return;
  shell.GaveUp = true;
  LogLine(shell.Client, "server not found or too many players");
  TellPage("refused");
}

void OnDatagram(WebShell& shell, const std::uint8_t* data, std::size_t len) {
  ClientState& client = shell.Client;
  if (!shell.Joined) {
    std::uint8_t slot = 0;
    if (shell.GaveUp) return;
    if (!ParseJoinReply(data, len, slot) || slot >= SlotCount) return GiveUp(shell);
    client.Seats[0].Link.OwnSlot = slot;
    shell.Joined = true;
    TellPage("joined");
    return;
  }
  const std::string* draft = client.Seats[0].Chat.Open ? &client.Seats[0].Chat.Text : nullptr;
  HandleDatagram(client.Render, client.Pictures, data, len, shell.Cues, SDL_GetTicks(), draft);
  if (PresentDue(client.Render, SDL_GetTicks())) {
    PresentFrameInWindow(client, client.Render.FrameSurface);
    UpdateWindow(client);
    TellPage("frame");
  }
}

EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void*) {
  WebShell& shell = *Shell;
  shell.Open = true;
  shell.Client.Seats[0].Link.SendJoin({}, shell.Client.Settings.PlayerName);
  shell.JoinSentMs = SDL_GetTicks();
  return EM_TRUE;
}

EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* event, void*) {
  // The bridge sends datagrams only; anything longer is no datagram.
  if (!event->isText && event->numBytes <= MaxDatagram)
    OnDatagram(*Shell, event->data, event->numBytes);
  return EM_TRUE;
}

EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent*, void*) {
  WebShell& shell = *Shell;
  shell.Open = false;
  shell.Client.Seats[0].Link.Socket = udp::NoSocket;
  if (!shell.Joined) GiveUp(shell);
  else TellPage("closed");
  return EM_TRUE;
}

// The desktop's own event handling, one waiting event after another, once
// joined (the desktop serves its window's events from then on too).
void ServeEvents(WebShell& shell) {
  SDL_Event event;
  while (SDL_PollEvent(&event))
    if (shell.Joined) HandleEvent(shell.Client, event);
}

EM_BOOL OnKey(int eventType, const EmscriptenKeyboardEvent* event, void*) {
  const SDLKey key = web::TranslateKey(event->code);
  AudioOnKey();
  if (key == SDLK_UNKNOWN) return EM_FALSE;
  SDL_Event sdl{};
  sdl.key.type = eventType == EMSCRIPTEN_EVENT_KEYDOWN ? SDL_KEYDOWN : SDL_KEYUP;
  sdl.key.keysym.sym = key;
  int mod = 0;
  if (event->altKey) mod |= KMOD_LALT;
  if (event->shiftKey) mod |= KMOD_LSHIFT;
  if (event->ctrlKey) mod |= KMOD_LCTRL;
  sdl.key.keysym.mod = static_cast<SDLMod>(mod);
  // Printable characters of one code unit, for the chat line.
  const std::string text = event->key;
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= 32)
    sdl.key.keysym.unicode = static_cast<unsigned char>(text[0]);
  SDL_PushEvent(&sdl);
  // Served at once rather than at the loop's next tick.
  ServeEvents(*Shell);
  // The page does not scroll or leave on the game's keys.
  return EM_TRUE;
}

void Frame() {
  WebShell& shell = *Shell;
  ServeEvents(shell);
  const Uint32 now = SDL_GetTicks();
  if (!shell.Joined) {
    if (shell.Open && now - shell.JoinSentMs >= JoinReplyWaitMs) GiveUp(shell);
    return;
  }
  ClientState& client = shell.Client;
  client.Seats[0].Link.SendCommand(ChooseCommand(
      client.Seats[0].Held.Keys, client.Seats[0].Held.Pad, client.Seats[0].Chat.Open));
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void WebMusicMissing() {
  ClientState& client = Shell->Client;
  if (!client.Settings.MusicOn) return;
  client.Settings.MusicOn = client.Render.MusicOn = false;
  LogLine(client, "music disabled");
}

int main() {
  static WebShell shell;
  Shell = &shell;
  ClientState& client = shell.Client;
  client.Settings.PlayerName = Query("name").substr(0, MaxClientName);
  if (client.Settings.PlayerName.empty()) client.Settings.PlayerName = "web";
  client.Seats[0].Name = client.Settings.PlayerName;  // the chat line's limit counts it
  client.Settings.SmoothingOn = Query("smoothing") != "off";
  client.Preferences.Messages = Query("messages") == "on";
  client.Settings.MusicOn = Query("music") == "on";
  client.Settings.ThemeDirectory = ThemeDirectory(Query("theme"));
  const std::string sheetPath = SheetPathOf(client.Settings);
  SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO);
  // One thread: the locks of the shared code cost nothing here.
  client.RenderMutex = SDL_CreateMutex();
  client.KeyMutex = SDL_CreateMutex();
  client.WindowSurface = SDL_SetVideoMode(client.WindowWidth, client.WindowHeight, 32, 0);
  CreateRenderTargets(client.Render);
  LoadAssets(client.Pictures, sheetPath.c_str());
  WatchMusic();
  SetUpAudio(client.Audio, client.Settings.SoundEffectsOn, client.Settings.MusicOn, sheetPath,
             [](const char* text) { LogLine(Shell->Client, text); });
  static MixerCues cues(client.Audio);
  shell.Cues = &cues;
  client.Render.SoundEffectsOn = client.Settings.SoundEffectsOn;
  client.Render.MusicOn = client.Settings.MusicOn;
  client.Render.MessagesOn = client.Preferences.Messages;
  SetUpFrame(client.Render, client.Pictures);
  LogLine(client, "connecting...");

  char address[256];
  BridgeAddress(address, sizeof address);
  EmscriptenWebSocketCreateAttributes attributes;
  emscripten_websocket_init_create_attributes(&attributes);
  attributes.url = address;
  attributes.protocols = "blastgrid";
  shell.Socket = emscripten_websocket_new(&attributes);
  client.Seats[0].Link.Socket = shell.Socket > 0 ? shell.Socket : udp::NoSocket;
  if (shell.Socket <= 0) {
    GiveUp(shell);
  } else {
    emscripten_websocket_set_onopen_callback(shell.Socket, nullptr, OnOpen);
    emscripten_websocket_set_onmessage_callback(shell.Socket, nullptr, OnMessage);
    emscripten_websocket_set_onclose_callback(shell.Socket, nullptr, OnClose);
  }
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
  emscripten_set_main_loop(Frame, InputTicksPerSecond, 0);
  return 0;
}
