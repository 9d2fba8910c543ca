// The receive loop's handling of one datagram, and the connections: who may
// speak for which slot, joining, leaving, silence, chat, the StatusReply and
// the one pending text message. The game rules it calls live in their own
// files (arena, movement, bombs and effects, player pass).
#include "server/core.h"

#include "protocol/info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/text.h"
#include "server/rules.h"

namespace bg {

namespace {

constexpr std::uint32_t TickInterval = 100;  // milliseconds between effect ticks

// The commands a client may send besides a JoinRequest and a chat line:
// 0..3 and 5, each with or without BombBit, and CmdQuit alone. Anything else
// (6, 7, 9..15, 20 = quit with the bomb bit, 24 and above) is no command of
// the protocol; the server drops it like a datagram from a stranger.
bool IsPlayerCommand(std::uint8_t command) {
  if (command == CmdQuit) return true;
  if (command >= 2 * BombBit) return false;
  std::uint8_t base = command >= BombBit ? command - BombBit : command;
  return base <= CmdIdle && base != CmdQuit;
}

// "name (a.b.c.d:port)" followed by the rest of a console line; names come
// from the network.
std::string PlayerLine(const char* name, const Endpoint& where, const char* rest) {
  return PrintableText(name) + " (" + DottedAddress(where.Address) + ":" +
         std::to_string(where.Port) + ")" + rest;
}

}  // namespace

int StdRandom::Rand() { return std::rand(); }

ServerCore::ServerCore(const ServerSettings& settings, ServerSink& sink, RandomSource& random)
    : settings_(settings), sink_(sink), random_(random) {}

int ServerCore::LowestFreeSlot() const {
  for (int i = 0; i < SlotCount; ++i)
    if (!state_.Connected(i)) return i;
  return -1;
}

bool ServerCore::NoneConnected() const {
  for (int i = 0; i < SlotCount; ++i)
    if (state_.Connected(i)) return false;
  return true;
}

bool ServerCore::HandleDatagram(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                                std::uint32_t now) {
  len = std::min(len, MaxDatagram);
  // With the guard, a source beyond its steady rate is not heard at all.
  if (settings_.Guard && !guard_.AdmitDatagram(from, now)) return true;
  // An info query is answered apart from the game, which it never touches.
  if (settings_.Info && len > 0 && data[0] == InfoQueryType) {
    AnswerInfo(data, len, from, now);
    return true;
  }
  Turn turn(state_, sink_, from, now);

  // 1. Sender check: only a JoinRequest or a slot's own player gets further.
  InputDatagram input;
  if (!ParseInputDatagram(data, len, input) || !CheckSender(input, from)) return true;
  std::uint8_t command = input.Command;
  const int slot = input.Slot;

  // 2. Chat: relayed, and nothing else happens for it.
  if (command == CmdChat) {
    ChatDatagram chat;
    if (!ParseChatDatagram(data, len, chat)) return true;
    if (settings_.Guard && (chat.Text.empty() || !guard_.AdmitChat(slot, now))) return true;
    RelayChat(chat);
    return true;
  }

  // Judge the rest before any state changes, so a malformed datagram is
  // dropped whole: a JoinRequest whose length byte promises more than
  // arrived, or a command the protocol does not have.
  const bool join = command == CmdQuit && slot == SlotNone;
  JoinRequest request;
  if (join && !ParseJoinRequest(data, len, request)) return true;
  if (join && settings_.Guard && !guard_.AdmitJoin(from.Address, now)) return true;
  if (!IsPlayerCommand(command)) return true;

  // 3. Silence: the player has been heard from.
  if (!join) {
    state_.Slots[slot].SilenceCount = 0;
    guard_.Heard(slot, now);
    // Every builder below replaces this; it only keeps the figure as it was
    // should a handling build none.
    std::memcpy(turn.Figure, state_.Slots[slot].StatusCache, sizeof turn.Figure);
  }

  // 4. Out of play: the life state builds the figure and the command does nothing.
  bool taken = false;
  bool matchStarted = false;
  if (command != CmdQuit && state_.Slots[slot].LifeCounter < LifeAlive) {
    matchStarted = StepLifeState(turn, slot);
    taken = true;
  }

  // 5. Bomb request, then the bomb bit is gone from the command.
  if (command != CmdQuit && !taken) {
    DropBomb(state_, slot, command);
    if (command >= BombBit) command -= BombBit;
  }

  // 6. Command.
  bool reply = !matchStarted;
  int replySlot = slot;
  if (!taken) {
    switch (command) {
      case CmdDown:
      case CmdRight:
      case CmdUp:
      case CmdLeft: WalkPlayer(turn, slot, command); break;
      case CmdQuit:
        if (join) {
          replySlot = LowestFreeSlot();
          reply = JoinPlayer(turn, request);
        } else if (!LeavePlayer(turn, slot)) {
          return false;  // the last player left: the server ends
        }
        break;
      case CmdIdle: IdlePlayer(turn, slot); break;
      default: break;
    }
  }

  // 7. Reply.
  if (reply) {
    const StatusView view = AdvanceStatus(turn, replySlot);
    SendStatusReply(turn, replySlot, view);
  }

  // 8. Effect tick, at most one per handled datagram however long the pause.
  const bool ticked = static_cast<std::uint32_t>(now - state_.LastTickClock) >= TickInterval;
  if (ticked) {
    state_.LastTickClock = now;
    RunEffectTick(state_, turn.Tick);
  }

  // 9. Player pass, for every handled datagram.
  CheckPlayerCells(turn);

  // 10. Flush what the tick and the player pass left in the TickDatagram.
  turn.Tick.Flush();
  // The repair datagram stands after the tick's own, never merged into them.
  if (ticked && settings_.Repair) SendRepair();

  // 11. The pending text message.
  SendMessage(turn);
  return true;
}

bool ServerCore::CheckSender(const InputDatagram& input, const Endpoint& from) const {
  if (input.Command == CmdQuit && input.Slot == SlotNone) return true;
  const int slot = input.Slot;
  if (slot >= SlotCount || !state_.Connected(slot)) return false;
  const PlayerSlot& s = state_.Slots[slot];
  return s.Address == from.Address && s.Port == static_cast<std::int32_t>(from.Port);
}

void ServerCore::RelayChat(const ChatDatagram& chat) {
  if (chat.Slot >= SlotCount) return;
  // "[name] text" with its RecEnd; a longer text is cut to fit 48 bytes.
  std::uint8_t out[MaxDatagram];
  std::size_t k = BuildTextRecord(out, MaxDatagram - 1, SlotEveryone,
                                  {"[", state_.Slots[chat.Slot].Name, "] ", chat.Text});
  out[k++] = RecEnd;
  SendToAll(out, k);
}

bool ServerCore::JoinPlayer(Turn& turn, const JoinRequest& request) {
  std::uint8_t reply[2];
  const int i = LowestFreeSlot();
  if (i < 0) {
    SendToSender(turn, reply, BuildJoinReply(reply, SlotRefused));
    Say(PlayerLine("player", turn.Source, " was rejected due to too many players.\n"));
    return false;
  }
  SendToSender(turn, reply, BuildJoinReply(reply, static_cast<std::uint8_t>(i)));

  PlayerSlot& s = state_.Slots[i];
  s.Port = turn.Source.Port;
  s.Address = turn.Source.Address;
  const std::size_t m = std::min(request.Name.size(), MaxServerName);
  std::memcpy(s.Name, request.Name.data(), m);
  s.Name[m] = '\0';
  s.LifeCounter = 0;
  s.Score = 0;
  s.SilenceCount = 0;
  guard_.Joined(i, turn.Now);

  SendNewcomerSync(turn, i);

  turn.SetFigure(BuildFigureRecord(i, 0, HiddenY, 0));

  // The join message: the newcomer's name for his slot, then the line for everyone.
  std::uint8_t* out = turn.Message;
  const std::size_t room = sizeof turn.Message - 1;  // the RecEnd always fits
  std::size_t k = BuildTextRecord(out, room, static_cast<std::uint8_t>(i), {s.Name});
  k += BuildTextRecord(out + k, room - k, SlotEveryone, {s.Name, " joined."});
  out[k++] = RecEnd;
  turn.MessageLength = k;

  Say(PlayerLine(s.Name, turn.Source, " joined game.\n"));
  return true;
}

bool ServerCore::LeavePlayer(Turn& turn, int slot) {
  PlayerSlot& s = state_.Slots[slot];
  s.Port = -1;
  Say(PlayerLine(s.Name, turn.Source, " left game.\n"));
  if (NoneConnected()) {
    Say("all players left.\n");
    if (!settings_.Eternal) {
      Say("server shut down due to no players any more.\n");
      return false;
    }
  }

  std::memcpy(turn.Figure, s.StatusCache, sizeof turn.Figure);
  turn.Figure[3] = HiddenY;
  s.Score = 0;

  std::size_t k =
      BuildTextRecord(turn.Message, sizeof turn.Message - 1, SlotEveryone, {s.Name, " left."});
  turn.Message[k++] = RecEnd;
  turn.MessageLength = k;
  return true;
}

void ServerCore::SendNewcomerSync(const Turn& turn, int slot) {
  TickWriter out(state_, sink_, turn.Source);
  for (int j = 0; j < SlotCount; ++j)
    if (j != slot && state_.Connected(j)) out.Name(j, state_.Slots[j].Name);
  SendCells(out, false);
}

void ServerCore::MatchClock(std::uint8_t& minutes, std::uint8_t& seconds) const {
  minutes = seconds = 0;
  const std::uint32_t elapsed = state_.LastTickClock - state_.MatchStartClock;
  if (elapsed > settings_.MatchTime) return;
  const std::uint32_t remaining = settings_.MatchTime - elapsed;
  minutes = static_cast<std::uint8_t>(remaining / 60000 % 10);
  seconds = static_cast<std::uint8_t>(remaining / 1000 % 60);
}

void ServerCore::AnswerInfo(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                            std::uint32_t now) {
  InfoQuery query;
  if (!ParseInfoQuery(data, len, query) || !info_.Admit(from.Address, now)) return;
  InfoFacts facts;
  for (int i = 0; i < SlotCount; ++i) {
    facts.Connected[i] = state_.Connected(i);
    if (facts.Connected[i]) facts.Names[i] = state_.Slots[i].Name;
  }
  MatchClock(facts.Minutes, facts.Seconds);
  facts.Theme = settings_.InfoTheme;
  facts.Version = BLASTGRID_VERSION;
  std::uint8_t out[MaxDatagram];
  // Never more bytes than the query brought.
  const std::size_t n = BuildInfoReply(out, std::min(len, sizeof out), query, facts);
  if (n > 0) sink_.SendTo(from, out, n);
}

StatusView ServerCore::AdvanceStatus(Turn& turn, int slot) {
  StepBlink(turn, slot);
  std::memcpy(state_.Slots[slot].StatusCache, turn.Figure, sizeof turn.Figure);

  StatusView view;
  MatchClock(view.Minutes, view.Seconds);
  CheckMatchTime();

  for (int i = 0; i < SlotCount; ++i) {
    PlayerSlot& p = state_.Slots[i];
    // The reply shows the score as it stood before a removal for silence.
    view.Scores[i] = p.Score;
    if (!state_.Connected(i)) continue;
    // With the guard, silence is time on the clock: replies that others
    // draw by sending faster remove nobody.
    if (settings_.Guard) {
      if (p.SilenceCount <= 20) ++p.SilenceCount;
      if (guard_.Silent(i, turn.Now)) RemoveSilentPlayer(i);
    } else if (p.SilenceCount <= 20) {
      ++p.SilenceCount;
    } else {
      RemoveSilentPlayer(i);
    }
  }
  return view;
}

void ServerCore::SendStatusReply(const Turn& turn, int slot, const StatusView& counted) {
  if (!state_.Connected(slot)) return;
  StatusView view = counted;
  for (int i = 0; i < SlotCount; ++i)
    std::memcpy(view.Figures[i], state_.Slots[i].StatusCache, sizeof view.Figures[i]);
  std::uint8_t reply[StatusReplySize];
  SendToSender(turn, reply, BuildStatusReply(reply, view));
  sink_.SentStatus(reply);
}

void ServerCore::RemoveSilentPlayer(int slot) {
  PlayerSlot& p = state_.Slots[slot];
  Say(PlayerLine(p.Name, SlotEndpoint(p), " was removed due to not responding any more.\n"));
  p.Port = -1;
  p.Score = 0;
  p.StatusCache[3] = HiddenY;
}

void ServerCore::PostKillMessage(Turn& turn, int victim, int killer) {
  if (victim < 0 || victim >= SlotCount || killer < 0 || killer >= SlotCount) return;
  // At most 34 text bytes with 9-byte names.
  std::size_t k = BuildTextRecord(
      turn.Message, sizeof turn.Message - 1, SlotEveryone,
      {state_.Slots[victim].Name, " was killed by ", state_.Slots[killer].Name, "."});
  turn.Message[k++] = RecEnd;
  turn.MessageLength = k;
}

void ServerCore::SendMessage(Turn& turn) {
  if (turn.MessageLength == 0) return;
  SendToAll(turn.Message, turn.MessageLength);
  turn.MessageLength = 0;
}

void ServerCore::Say(const std::string& line) {
  if (settings_.Guard) guard_.Console(sink_, line);
  else sink_.Console(line);
}

void ServerCore::SendToSender(const Turn& turn, const std::uint8_t* data, std::size_t len) {
  sink_.SendTo(turn.Source, data, std::min(len, MaxDatagram));
}

void ServerCore::SendRepair() {
  std::uint8_t out[MaxDatagram];
  if (const std::size_t len = state_.Repair.Fill(out)) SendToAll(out, len);
}

void ServerCore::SendToAll(const std::uint8_t* data, std::size_t len) {
  bg::SendToAll(state_, sink_, data, len);
}

}  // namespace bg
