#include "client/receiver.h"

#include <cstdlib>
#include <string>

#include "client/client.h"
#include "client/lifeline.h"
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
  client.Render.OwnSlot = client.Link.OwnSlot;
  SetUpFrame(client.Render, client.Pictures);
  const bool messages = client.Render.MessagesOn;
  std::uint8_t datagram[MaxDatagram];
  // With the server watch the receive wakes now and then to look at the
  // silence; without it, it blocks as it always did.
  const bool watch = client.Preferences.ServerWatch;
  Uint32 lastHeard = SDL_GetTicks();
  bool quietShown = false;
  while (!client.QuitFlag.load()) {
    // The receive wakes now and then: with the server watch to judge the
    // silence, with messages on to redraw the ping figure of a silent server.
    const int wake = watch ? WatchWakeMs : messages ? PingRedrawMs : udp::Forever;
    long len = client.Link.Receive(datagram, MaxDatagram, wake);
    // The main thread closes the socket at shutdown; that receive ends us.
    if (client.QuitFlag.load()) break;
    if (len == ServerLink::FromElsewhere) continue;
    const bool heard = len >= 0;
    if (len == udp::ReceiveTimedOut) {
      if (watch) {
        const ServerSilence silence = JudgeSilence(lastHeard, SDL_GetTicks());
        // These end the process at once, from this thread: _Exit runs no exit
        // handlers or destructors under the feet of the main and audio threads.
        if (silence == ServerSilence::Gone) std::_Exit(ExitServerGone);
        if (silence == ServerSilence::Quiet && !quietShown) {
          SDL_mutexP(client.RenderMutex);
          DrawNotice(client.Render.FrameSurface, ServerQuietText);
          PresentFrame(client);
          SDL_mutexV(client.RenderMutex);
          quietShown = true;
        }
        if (quietShown) continue;  // the notice stays until the server speaks
      }
      // Nothing came: the frame is composed as for a datagram of RecEnd
      // alone, and only when the figure has news.
      if (!messages || !UpdatePingLine(client)) continue;
      datagram[0] = RecEnd;
      len = 1;
    }
    if (len < 0) std::_Exit(ExitReceiveFailed);
    if (heard) {
      lastHeard = SDL_GetTicks();
      quietShown = false;
      if (messages) UpdatePingLine(client);
    }
    // The chat line and the Esc question belong to the main thread; copies are drawn.
    std::string draft;
    bool typing = false;
    bool asked = false;
    if (client.Render.MessagesOn || client.Preferences.AskBeforeLeaving) {
      SDL_mutexP(client.KeyMutex);
      typing = client.Render.MessagesOn && client.Chat.Open;
      if (typing) draft = client.Chat.Text;
      asked = client.LeaveAsked;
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
    if (asked) DrawNotice(client.Render.FrameSurface, LeaveQuestionText, LeaveAnswersText);
    if (PresentDue(client.Render, SDL_GetTicks())) PresentFrame(client);
    SDL_mutexV(client.RenderMutex);
  }
  return 0;
}

}  // namespace bg
