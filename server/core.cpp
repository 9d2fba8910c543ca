// The receive loop's handling of one datagram, and the connections: who may
// speak for which slot, joining, leaving, silence, chat, the StatusReply and
// the one pending text message. The game rules it calls live in their own
// files (arena, movement, bombs and effects, player pass).
#include "server/core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bg {

namespace {

constexpr std::uint32_t TickInterval = 100;  // milliseconds between effect ticks
constexpr std::size_t NewcomerSyncMargin = 5;
constexpr std::uint8_t HiddenY = 255;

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

// "name (a.b.c.d:port)" followed by the rest of a console line.
// Names come from the network: a line break or terminal escape in one must
// not forge or garble console lines, so control bytes are shown as '?'.
std::string PrintableName(const char* name) {
  std::string text(name);
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = '?';
  }
  return text;
}

std::string PlayerLine(const char* name, const Endpoint& where, const char* rest) {
  return PrintableName(name) + " (" + DottedAddress(where.address) + ":" +
         std::to_string(where.port) + ")" + rest;
}

Endpoint SlotEndpoint(const PlayerSlot& slot) {
  return {slot.Address, static_cast<std::uint16_t>(slot.Port)};
}

}  // namespace

int StdRandom::Rand() { return std::rand(); }

std::string DottedAddress(std::uint32_t address) {
  std::uint8_t b[4];
  std::memcpy(b, &address, 4);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

ServerCore::ServerCore(const ServerSettings& settings, ServerSink& sink, RandomSource& random)
    : Settings(settings), sink_(sink), random_(random) {
  for (int i = 0; i < SlotCount; ++i) Slots[i].StatusCache[1] = static_cast<std::uint8_t>(i);
}

int ServerCore::LowestFreeSlot() const {
  for (int i = 0; i < SlotCount; ++i)
    if (!Connected(i)) return i;
  return -1;
}

bool ServerCore::NoneConnected() const {
  for (int i = 0; i < SlotCount; ++i)
    if (Connected(i)) return false;
  return true;
}

bool ServerCore::HandleDatagram(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                                std::uint32_t now) {
  len = std::min(len, MaxDatagram);
  source_ = from;
  now_ = now;
  Tick.Reset();

  // 1. Sender check: only a JoinRequest or a slot's own player gets further.
  InputDatagram input;
  if (!ParseInputDatagram(data, len, input) || !CheckSender(input, from)) return true;
  std::uint8_t command = input.command;
  const int slot = input.slot;

  // 2. Chat: relayed, and nothing else happens for it.
  if (command == CmdChat) {
    ChatDatagram chat;
    if (ParseChatDatagram(data, len, chat)) RelayChat(chat);
    return true;
  }

  // Judge the rest before any state changes, so a malformed datagram is
  // dropped whole: a JoinRequest whose length byte promises more than
  // arrived, or a command the protocol does not have.
  const bool join = command == CmdQuit && slot == SlotNone;
  JoinRequest request;
  if (join && !ParseJoinRequest(data, len, request)) return true;
  if (!IsPlayerCommand(command)) return true;

  // 3. Silence: the player has been heard from.
  if (!join) {
    Slots[slot].SilenceCount = 0;
    // Every builder below replaces this; it only keeps the figure as it was
    // should a handling build none.
    std::memcpy(Figure, Slots[slot].StatusCache, sizeof Figure);
  }

  // 4. Out of play: the life state builds the figure and the command does nothing.
  bool taken = false;
  bool matchStarted = false;
  if (command != CmdQuit && Slots[slot].LifeCounter < LifeAlive) {
    matchStarted = StepLifeState(slot);
    taken = true;
  }

  // 5. Bomb request, then the bomb bit is gone from the command.
  if (command != CmdQuit && !taken) {
    DropBomb(slot, command);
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
      case CmdLeft:
        WalkPlayer(slot, command);
        break;
      case CmdQuit:
        if (join) {
          replySlot = LowestFreeSlot();
          reply = JoinPlayer(request);
        } else if (!LeavePlayer(slot)) {
          return false;  // the last player left: the server ends
        }
        break;
      case CmdIdle:
        IdlePlayer(slot);
        break;
      default:
        break;
    }
  }

  // 7. Reply.
  if (reply) SendStatusReply(replySlot);

  // 8. Effect tick, at most one per handled datagram however long the pause.
  const bool ticked = static_cast<std::uint32_t>(now - LastTickClock) >= TickInterval;
  if (ticked) {
    LastTickClock = now;
    RunEffectTick();
  }

  // 9. Player pass, for every handled datagram.
  CheckPlayerCells();

  // 10. Flush what the tick and the player pass left in the TickDatagram.
  if (!Tick.Empty()) SendToAll(Tick.Data(), Tick.Size());
  // The repair datagram stands after the tick's own, never merged into them.
  if (ticked && Settings.Repair) SendRepair();

  // 11. The pending text message.
  SendPendingMessage();
  return true;
}

bool ServerCore::CheckSender(const InputDatagram& input, const Endpoint& from) const {
  if (input.command == CmdQuit && input.slot == SlotNone) return true;
  const int slot = input.slot;
  if (slot >= SlotCount || !Connected(slot)) return false;
  const PlayerSlot& s = Slots[slot];
  return s.Address == from.address && s.Port == static_cast<std::int32_t>(from.port);
}

void ServerCore::RelayChat(const ChatDatagram& chat) {
  if (chat.slot >= SlotCount) return;
  // "[name] text" with its RecEnd; a longer text is cut to fit 48 bytes.
  std::uint8_t out[MaxDatagram];
  std::size_t k = BuildTextRecord(out, MaxDatagram - 1, SlotEveryone,
                                  {"[", Slots[chat.slot].Name, "] ", chat.text});
  out[k++] = RecEnd;
  SendToAll(out, k);
}

bool ServerCore::JoinPlayer(const JoinRequest& request) {
  std::uint8_t reply[2];
  const int i = LowestFreeSlot();
  if (i < 0) {
    SendToSender(reply, BuildJoinReply(reply, SlotRefused));
    sink_.Console(PlayerLine("player", source_, " was rejected due to too many players.\n"));
    return false;
  }
  SendToSender(reply, BuildJoinReply(reply, static_cast<std::uint8_t>(i)));

  PlayerSlot& s = Slots[i];
  s.Port = source_.port;
  s.Address = source_.address;
  const std::size_t m = std::min(request.name.size(), MaxServerName);
  std::memcpy(s.Name, request.name.data(), m);
  s.Name[m] = '\0';
  s.LifeCounter = 0;
  s.Score = 0;
  s.SilenceCount = 0;

  SendNewcomerSync(i);

  const std::uint8_t hidden[5] = {RecPlayer, static_cast<std::uint8_t>(i), 0, HiddenY, 0};
  std::memcpy(Figure, hidden, sizeof Figure);

  // The join message: the newcomer's name for his slot, then the line for everyone.
  std::uint8_t* out = PendingMessage;
  std::size_t k = BuildTextRecord(out, sizeof PendingMessage - 1, static_cast<std::uint8_t>(i), {s.Name});
  k += BuildTextRecord(out + k, sizeof PendingMessage - 1 - k, SlotEveryone, {s.Name, " joined."});
  out[k++] = RecEnd;
  PendingLength = k;

  sink_.Console(PlayerLine(s.Name, source_, " joined game.\n"));
  return true;
}

bool ServerCore::LeavePlayer(int slot) {
  PlayerSlot& s = Slots[slot];
  s.Port = -1;
  sink_.Console(PlayerLine(s.Name, source_, " left game.\n"));
  if (NoneConnected()) {
    sink_.Console("all players left.\n");
    if (!Settings.Eternal) {
      sink_.Console("server shut down due to no players any more.\n");
      return false;
    }
  }

  std::memcpy(Figure, s.StatusCache, sizeof Figure);
  Figure[3] = HiddenY;
  s.Score = 0;

  std::size_t k = BuildTextRecord(PendingMessage, sizeof PendingMessage - 1, SlotEveryone, {s.Name, " left."});
  PendingMessage[k++] = RecEnd;
  PendingLength = k;
  return true;
}

void ServerCore::SendNewcomerSync(int slot) {
  RecordWriter w;
  // A group that would not fit with its RecEnd goes into the next datagram.
  auto append = [&](const std::uint8_t* group, std::size_t len) {
    if (!w.Append(group, len)) {
      SendToSender(w.Data(), w.Size());
      w.Reset();
      w.Append(group, len);
    }
  };

  for (int j = 0; j < SlotCount; ++j) {
    if (j == slot || !Connected(j)) continue;
    std::uint8_t record[3 + MaxServerName];
    append(record, BuildTextRecord(record, sizeof record, static_cast<std::uint8_t>(j), {Slots[j].Name}));
  }

  for (int column = 1; column <= ArenaColumns - 2; ++column) {
    for (int row = 1; row <= ArenaRows - 2; ++row) {
      const std::int8_t code = Cell(column, row);
      // Items lying open and intact bricks; everything else the client
      // already shows or will learn from the next tick.
      if ((code >= CellItemBomb && code <= 0x1e) || (code >= CellBrick && code <= 0x3f)) {
        const std::uint8_t tile[4] = {RecTile, static_cast<std::uint8_t>(column),
                                      static_cast<std::uint8_t>(row), TileForCell(code)};
        append(tile, sizeof tile);
        Repair.Note(column, row, tile[3]);
      }
      const bool last = column == ArenaColumns - 2 && row == ArenaRows - 2;
      if (w.NeedsFlush(NewcomerSyncMargin) || last) {
        SendToSender(w.Data(), w.Size());
        w.Reset();
      }
    }
  }
}

void ServerCore::SendStatusReply(int slot) {
  StepBlink(slot);
  std::memcpy(Slots[slot].StatusCache, Figure, sizeof Figure);

  StatusView view;
  const std::uint32_t elapsed = LastTickClock - MatchStartClock;
  if (elapsed <= Settings.MatchTime) {
    const std::uint32_t remaining = Settings.MatchTime - elapsed;
    view.minutes = static_cast<std::uint8_t>(remaining / 60000 % 10);
    view.seconds = static_cast<std::uint8_t>(remaining / 1000 % 60);
  }

  CheckMatchTime();

  for (int i = 0; i < SlotCount; ++i) {
    PlayerSlot& p = Slots[i];
    // The score as it stood before a removal, the figure as it is after.
    view.scores[i] = p.Score;
    if (Connected(i)) {
      if (p.SilenceCount <= 20)
        ++p.SilenceCount;
      else
        RemoveSilentPlayer(i);
    }
    std::memcpy(view.figures[i], p.StatusCache, sizeof p.StatusCache);
  }

  std::uint8_t reply[StatusReplySize];
  if (Connected(slot)) SendToSender(reply, BuildStatusReply(reply, view));
}

void ServerCore::RemoveSilentPlayer(int slot) {
  PlayerSlot& p = Slots[slot];
  sink_.Console(PlayerLine(p.Name, SlotEndpoint(p), " was removed due to not responding any more.\n"));
  p.Port = -1;
  p.Score = 0;
  p.StatusCache[3] = HiddenY;
}

void ServerCore::PostKillMessage(int victim, int killer) {
  if (victim < 0 || victim >= SlotCount || killer < 0 || killer >= SlotCount) return;
  // At most 34 text bytes with 9-byte names.
  std::size_t k = BuildTextRecord(PendingMessage, sizeof PendingMessage - 1, SlotEveryone,
                                  {Slots[victim].Name, " was killed by ", Slots[killer].Name, "."});
  PendingMessage[k++] = RecEnd;
  PendingLength = k;
}

void ServerCore::SendPendingMessage() {
  if (PendingLength == 0) return;
  SendToAll(PendingMessage, PendingLength);
  PendingLength = 0;
}

void ServerCore::SendToSender(const std::uint8_t* data, std::size_t len) {
  sink_.SendTo(source_, data, std::min(len, MaxDatagram));
}

void ServerCore::SendRepair() {
  std::uint8_t out[MaxDatagram];
  if (const std::size_t len = Repair.Fill(out)) SendToAll(out, len);
}

void ServerCore::SendToAll(const std::uint8_t* data, std::size_t len) {
  len = std::min(len, MaxDatagram);
  for (int i = 0; i < SlotCount; ++i)
    if (Connected(i)) sink_.SendTo(SlotEndpoint(Slots[i]), data, len);
}

}  // namespace bg
