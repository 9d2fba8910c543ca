// blastgridclient: joins one server, sends the held keys every 100 ms and
// draws what the server reports. Start-up runs in a fixed order; the main
// thread then serves window events until the window is closed.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/assets/font.h"
#include "client/client.h"
#include "client/events.h"
#include "client/preferences.h"
#include "client/receiver.h"
#include "client/sdl_defaults.h"
#include "client/sender.h"
#include "client/window.h"

using namespace bg;

namespace {

// A server that does not answer within this time counts as not found; the
// request is never repeated, since a second one would take a second slot.
constexpr int JoinReplyWaitMs = 3000;

// Results of the main routine.
constexpr int ResultNoSdl = -1;
constexpr int ResultNoVideoMode = -2;
constexpr int ResultNoSocketLayer = -3;
constexpr int ResultNoSocket = -4;
constexpr int ResultNoBind = -5;
constexpr int ResultNoReceiver = -7;
constexpr int ResultNoInputSender = -8;

void LogOptionLines(ClientState& client) {
  for (int i = 0; i < client.Settings.AiRequests; ++i) LogLine(client, "ai not supported");
  for (int i = 0; i < client.Settings.RefusedThemes; ++i)
    LogLine(client, "theme directory too long");
}

// Settings the client cannot use: on the window like the other start-up
// lines, and on standard error, where a launcher or a terminal keeps them.
void LogSettingsLines(ClientState& client, const std::vector<std::string>& problems) {
  for (const std::string& line : problems) {
    LogLine(client, line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

// The pad of the settings, else the first one; none is no error unless the
// settings named one.
void OpenPad(ClientState& client, std::vector<std::string>& problems) {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
  PadSettings& pad = client.Preferences.Pad;
  const int count = SDL_NumJoysticks();
  if (pad.Index >= count) {
    if (client.Preferences.PadIndexGiven)
      problems.push_back("[gamepad] index " + std::to_string(pad.Index) + ": no such pad (" +
                         std::to_string(count) + " found); using " +
                         (count > 0 ? "pad 0" : "none"));
    pad.Index = 0;
  }
  if (pad.Index < count) client.Seats[0].Pad = SDL_JoystickOpen(pad.Index);
  if (client.Seats[0].Pad) SDL_JoystickEventState(SDL_ENABLE);
}

// The one player, or with several seats each seat's keys, pad and name.
// SDL 1.2 counts the pads once, at start-up: a pad plugged in later is not
// seen until the client starts again.
void SetUpSeats(ClientState& client, std::vector<std::string>& problems) {
  const ClientPreferences& p = client.Preferences;
  Seat& first = client.Seats[0];
  first.Name = client.Settings.PlayerName;
  first.Bindings.Keys = p.Keys;
  first.Bindings.Pad = p.Pad.Index;
  if (p.SeatCount == 1) return;
  // The one player's pad opened above is taken back: only claimed pads play.
  if (first.Pad) SDL_JoystickClose(first.Pad);
  first.Pad = nullptr;
  const int pads = SDL_WasInit(SDL_INIT_JOYSTICK) ? SDL_NumJoysticks() : 0;
  const std::vector<SeatBindings> bound = BindSeats(p.Seats, pads, problems);
  client.SeatCount = static_cast<int>(bound.size());
  for (int s = 0; s < client.SeatCount; ++s) {
    Seat& seat = client.Seats[s];
    seat.Bindings = bound[s];
    if (s > 0) seat.Name = p.SeatNames[s];
    if (seat.Bindings.Pad != NoPad) seat.Pad = SDL_JoystickOpen(seat.Bindings.Pad);
    if (seat.Pad) SDL_JoystickEventState(SDL_ENABLE);
  }
}

// Seats after the first bind a port the system picks, on the first's address.
void OpenSeatLinks(ClientState& client, std::uint32_t bindAddress) {
  for (int s = 1; s < client.SeatCount; ++s) {
    Seat& seat = client.Seats[s];
    if (seat.Link.Open() && seat.Link.Bind({bindAddress, 0})) continue;
    const std::string line = seat.Name + ": no socket of its own; this seat stays out";
    LogLine(client, line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
    seat.Link.Close();
    seat.Link.Socket = udp::NoSocket;
  }
}

// Every seat asks at once, then each reply is awaited; a seat the server
// refuses stays out and the others play.
bool Join(ClientState& client, const Endpoint& server) {
  client.Seats[0].Link.Ping = &client.Ping;
  for (int s = 0; s < client.SeatCount; ++s)
    if (client.Seats[s].Link.Socket != udp::NoSocket)
      client.Seats[s].Link.SendJoin(server, client.Seats[s].Name);
  LogLine(client, "connecting...");
  client.RenderMutex = SDL_CreateMutex();
  client.KeyMutex = SDL_CreateMutex();
  int playing = 0;
  for (int s = 0; s < client.SeatCount; ++s) {
    Seat& seat = client.Seats[s];
    if (seat.Link.Socket == udp::NoSocket) continue;
    seat.Playing = seat.Link.AwaitJoinReply(JoinReplyWaitMs) == JoinResult::Accepted;
    playing += seat.Playing;
    if (seat.Playing || client.SeatCount == 1) continue;
    const std::string line = seat.Name + ": no free place on the server; the others play on";
    LogLine(client, line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (playing == 0) {
    LogLine(client, "server not found or too many players");
    return false;
  }
  return true;
}

void ShutDown(ClientState& client, SDL_Thread* receiver, SDL_Thread* inputSender) {
  // The receiver checks the flag under the same mutex before it draws, so
  // no frame is presented over the farewell screen.
  SDL_mutexP(client.RenderMutex);
  ShowFarewell(client);
  client.QuitFlag.store(true);
  SDL_mutexV(client.RenderMutex);
  if (inputSender) SDL_WaitThread(inputSender, nullptr);
  // Closing the links wakes the receiver from its wait; it is waited for so
  // that SDL lets go of the thread's record.
  for (int s = 0; s < client.SeatCount; ++s) client.Seats[s].Link.Close();
  if (receiver) SDL_WaitThread(receiver, nullptr);
  ShutDownAudio(client.Audio);
  SDL_Delay(2000);
  SDL_Quit();
}

int RunClient(ClientState& client, int argc, char** argv) {
  SetSdlDefaults();
  if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) != 0) return ResultNoSdl;
  client.WindowSurface =
      SDL_SetVideoMode(client.WindowWidth, client.WindowHeight, 32, SDL_ANYFORMAT | SDL_RESIZABLE);
  if (!client.WindowSurface) return ResultNoVideoMode;
  SDL_WM_SetCaption("Blastgrid", "Blastgrid");
  std::vector<std::string> settingsProblems;
  const char* launched = std::getenv(LaunchedVariable);
  client.Preferences =
      LoadPreferences(SettingsPath(), settingsProblems, launched && launched[0] != '\0');
  if (!udp::StartSocketLayer()) return ResultNoSocketLayer;
  if (!client.Seats[0].Link.Open()) return ResultNoSocket;

  ReadOptions(argc, argv, client.Settings);
  for (int i = 0; i < client.Settings.IconifyRequests; ++i) SDL_WM_IconifyWindow();
  const std::string sheetPath = SheetPathOf(client.Settings);
  CreateRenderTargets(client.Render);
  LoadAssets(client.Pictures, sheetPath.c_str());
  // Lines that the options asked for wait until the font is there.
  LogOptionLines(client);
  OpenPad(client, settingsProblems);
  SetUpSeats(client, settingsProblems);
  LogSettingsLines(client, settingsProblems);
  if (client.Preferences.Fullscreen) ToggleFullscreen(client);

  std::uint32_t own = 0;
  if (!udp::FindOwnAddress(own)) {
    own = udp::LoopbackAddress();
    LogLine(client, "own address not found, using 127.0.0.1");
  }
  // Without -h the server is this machine's own address. Text that is no
  // address is sent to as inet_addr reads it, to nobody, and changes nothing
  // about the bind.
  std::uint32_t server = own;
  const bool serverIsAddress = client.Settings.ServerAddressText.empty() ||
                               udp::ParseDotted(client.Settings.ServerAddressText, server);
  if (!serverIsAddress) server = udp::NoAddress;
  const std::uint32_t bindAddress = serverIsAddress ? udp::BindAddressFor(own, server) : own;
  if (!client.Seats[0].Link.Bind({bindAddress, client.Settings.LocalPort})) return ResultNoBind;
  OpenSeatLinks(client, bindAddress);

  SetUpAudio(client.Audio, client.Settings.SoundEffectsOn, client.Settings.MusicOn, sheetPath,
             [&client](const char* text) { LogLine(client, text); });

  SDL_Thread* receiver = nullptr;
  SDL_Thread* inputSender = nullptr;
  if (Join(client, {server, client.Settings.ServerPort})) {
    receiver = SDL_CreateThread(RunReceiver, &client);
    if (!receiver) return ResultNoReceiver;
    inputSender = SDL_CreateThread(RunInputSender, &client);
    if (!inputSender) return ResultNoInputSender;
  }
  ServeEvents(client);
  ShutDown(client, receiver, inputSender);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Lives until the process ends: threads that an early failure leaves
  // running may still hold a reference.
  static ClientState client;
  return RunClient(client, argc, argv);
}
