#include "client/receiver.h"

#include <cstdlib>
#include <string>

#include "client/client.h"
#include "client/scale.h"
#include "client/window.h"

namespace bg {

namespace {

// Called with RenderMutex held.
void PresentFrame(ClientState& client) {
  if (client.WindowWidth > 0 && client.WindowHeight > 0) {
    PresentFrameInWindow(client, client.Render.FrameSurface);
    UpdateWindow(client);
  }
}

// With messages on, a silent server still gets its figure: the receive
// gives up this often and the frame is composed anew when the figure changed.
constexpr int PingRedrawMs = 500;

// Sets the corner figure from the meter; true when it changed.
bool UpdatePingLine(ClientState& client) {
  const PingFigure figure = client.Ping.Figure(LinkClockMs());
  std::string line =
      PingShown(figure, client.Preferences.PingAlways) ? FormatPing(figure) : std::string();
  if (line == client.Render.PingLine) return false;
  client.Render.PingLine = std::move(line);
  return true;
}

}  // namespace

int RunReceiver(void* clientPointer) {
  ClientState& client = *static_cast<ClientState*>(clientPointer);
  MixerCues cues(client.Audio);
  client.Render.SoundEffectsOn = client.Settings.SoundEffectsOn;
  client.Render.MusicOn = client.Settings.MusicOn;
  client.Render.MessagesOn = client.Preferences.Messages;
  SetUpFrame(client.Render, client.Pictures);
  const bool messages = client.Render.MessagesOn;
  std::uint8_t datagram[MaxDatagram];
  while (!client.QuitFlag.load()) {
    long len = client.Link.Receive(datagram, MaxDatagram, messages ? PingRedrawMs : udp::Forever);
    // The main thread closes the socket at shutdown; that receive ends us.
    if (client.QuitFlag.load()) break;
    if (len == udp::ReceiveTimedOut) {
      // Nothing came: the frame is composed as for a datagram of RecEnd
      // alone, and only when the figure has news.
      if (!UpdatePingLine(client)) continue;
      datagram[0] = RecEnd;
      len = 1;
    }
    // These end the process at once, from this thread: _Exit runs no exit
    // handlers or destructors under the feet of the main and audio threads.
    if (len == ServerLink::FromElsewhere) continue;
    if (len < 0) std::_Exit(ExitReceiveFailed);
    if (messages) UpdatePingLine(client);
    // The chat line belongs to the main thread; a copy is drawn.
    std::string draft;
    bool typing = false;
    if (client.Render.MessagesOn) {
      SDL_mutexP(client.KeyMutex);
      typing = client.Chat.Open;
      if (typing) draft = client.Chat.Text;
      SDL_mutexV(client.KeyMutex);
    }
    // The records' text is drawn from the same font surface as the main
    // thread's farewell lines, and SDL keeps a blit's mapping in its source
    // surface: two threads blitting from it at once tear that mapping down
    // under each other. So the whole datagram is drawn under RenderMutex,
    // which the farewell holds for good (and never with KeyMutex).
    SDL_mutexP(client.RenderMutex);
    HandleDatagram(client.Render, client.Pictures, datagram, static_cast<std::size_t>(len), &cues,
                   SDL_GetTicks(), typing ? &draft : nullptr);
    if (PresentDue(client.Render, SDL_GetTicks())) PresentFrame(client);
    SDL_mutexV(client.RenderMutex);
  }
  return 0;
}

}  // namespace bg
