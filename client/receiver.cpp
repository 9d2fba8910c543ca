#include "client/receiver.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "client/assets/font.h"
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

// The seat whose stream is drawn: the first that plays. The others' streams
// carry the same arena and are read only to be dropped, so each sound plays
// once.
int DrawnSeat(const ClientState& client) {
  for (int s = 0; s < client.SeatCount; ++s)
    if (client.Seats[s].Playing) return s;
  return 0;
}

// The next datagram of the drawn seat's stream within timeoutMs: its
// length, FromElsewhere for one to drop, udp::ReceiveTimedOut or
// udp::ReceiveFailed. With one seat, the seat's own receive; with more, a
// wait on every playing seat's socket.
long ReceiveDrawn(const ClientState& client, int drawn, std::uint8_t* datagram, int timeoutMs) {
  if (client.SeatCount == 1)
    return client.Seats[drawn].Link.Receive(datagram, MaxDatagram, timeoutMs);
  udp::Socket sockets[MaxSeats];
  int seatOf[MaxSeats];
  std::size_t count = 0;
  for (int s = 0; s < client.SeatCount; ++s)
    if (client.Seats[s].Playing) {
      seatOf[count] = s;
      sockets[count++] = client.Seats[s].Link.Socket;
    }
  bool ready[MaxSeats] = {};
  if (udp::WaitAny(sockets, ready, count, timeoutMs) == 0) return udp::ReceiveTimedOut;
  long drawnLength = ServerLink::FromElsewhere;
  std::uint8_t dropped[MaxDatagram];
  for (std::size_t i = 0; i < count; ++i) {
    if (!ready[i]) continue;
    const bool own = seatOf[i] == drawn;
    const long len = client.Seats[seatOf[i]].Link.Receive(own ? datagram : dropped, MaxDatagram, 0);
    if (len == udp::ReceiveFailed) return len;
    if (own) drawnLength = len;
  }
  return drawnLength;
}

bool StartsMatch(const std::uint8_t* data, std::size_t len) {
  bool starts = false;
  ReadRecords(data, len, [&starts](const std::uint8_t* r, std::size_t) {
    starts |= r[0] == RecSound && r[1] == SoundMatchStart;
  });
  return starts;
}

// This computer's names over its figures, with more than one seat and the
// message area on. Called with KeyMutex free.
std::vector<NameTag> DueNameTags(ClientState& client, Uint32 now, Uint32 matchStart,
                                 bool matchStarted) {
  bool showHeld = false;
  SDL_mutexP(client.KeyMutex);
  for (int s = 0; s < client.SeatCount; ++s) showHeld |= client.Seats[s].Held.Show;
  SDL_mutexV(client.KeyMutex);
  if (!NameTagsDue(now, matchStart, matchStarted, showHeld)) return {};
  std::uint8_t slots[MaxSeats];
  std::string names[MaxSeats];
  int count = 0;
  for (int s = 0; s < client.SeatCount; ++s)
    if (client.Seats[s].Playing) {
      slots[count] = client.Seats[s].Link.OwnSlot;
      names[count++] = client.Seats[s].Name;
    }
  return PlaceNameTags(client.Render.Views, slots, names, count, MeasureDefaultText);
}

}  // namespace

int RunReceiver(void* clientPointer) {
  ClientState& client = *static_cast<ClientState*>(clientPointer);
  MixerCues cues(client.Audio);
  client.Render.SoundEffectsOn = client.Settings.SoundEffectsOn;
  client.Render.MusicOn = client.Settings.MusicOn;
  client.Render.MessagesOn = client.Preferences.Messages;
  // With several seats the name tags show whose figure is whose.
  if (client.SeatCount == 1) client.Render.OwnSlot = client.Seats[0].Link.OwnSlot;
  SetUpFrame(client.Render, client.Pictures);
  const int drawn = DrawnSeat(client);
  const bool tagsWanted = client.SeatCount > 1 && client.Render.MessagesOn;
  Uint32 matchStart = 0;
  bool matchStarted = false;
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
    long len = ReceiveDrawn(client, drawn, datagram, wake);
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
    const auto size = static_cast<std::size_t>(len);
    // The chat line and the Esc question belong to the main thread; copies
    // are drawn, the chat headed with the typing seat's name when several
    // share the window.
    std::string draft;
    bool typing = false;
    bool asked = false;
    if (client.Render.MessagesOn || client.Preferences.AskBeforeLeaving) {
      SDL_mutexP(client.KeyMutex);
      for (int s = 0; s < client.SeatCount && !typing && client.Render.MessagesOn; ++s) {
        const Seat& seat = client.Seats[s];
        typing = seat.Chat.Open;
        if (typing) draft = (client.SeatCount > 1 ? seat.Name + ": " : "") + seat.Chat.Text;
      }
      asked = client.LeaveAsked;
      SDL_mutexV(client.KeyMutex);
    }
    std::vector<NameTag> tags;
    if (tagsWanted) {
      const Uint32 now = SDL_GetTicks();
      if (StartsMatch(datagram, size)) {
        matchStart = now;
        matchStarted = true;
      }
      tags = DueNameTags(client, now, matchStart, matchStarted);
    }
    // The records' text is drawn from the same font surface as the main
    // thread's farewell lines, and SDL keeps a blit's mapping in its source
    // surface: two threads blitting from it at once tear that mapping down
    // under each other. So the whole datagram is drawn under RenderMutex,
    // which the farewell holds while it draws (and never with KeyMutex).
    SDL_mutexP(client.RenderMutex);
    if (client.QuitFlag.load()) {
      SDL_mutexV(client.RenderMutex);
      break;
    }
    HandleDatagram(client.Render, client.Pictures, datagram, size, &cues, SDL_GetTicks(),
                   typing ? &draft : nullptr);
    if (!tags.empty()) DrawNameTags(client.Render.FrameSurface, tags);
    if (asked) DrawNotice(client.Render.FrameSurface, LeaveQuestionText, LeaveAnswersText);
    if (PresentDue(client.Render, SDL_GetTicks())) PresentFrame(client);
    SDL_mutexV(client.RenderMutex);
  }
  return 0;
}

}  // namespace bg
