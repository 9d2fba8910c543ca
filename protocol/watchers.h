// People who watch a stream of the server's datagrams without playing: live
// spectators on a server's second port, and the viewers of a replay. They
// join with an ordinary JoinRequest, so an unmodified client can watch: the
// JoinReply gives it slot 0, which it then names in its InputDatagrams. Those
// arrive at the watchers' own port, where they only say "still here" (or,
// with CmdQuit, "gone"): nothing a watcher sends reaches the game.
//
// A watcher gets every datagram the players all get, and a StatusReply for
// each of its inputs (at most one per ReplyInterval) or, in a replay, the
// recorded ones as they come. A newcomer first gets an arena sync built from
// what has gone out so far (WatchView). Like players, a watcher is removed
// after more than SilenceLimit StatusReplies without a datagram of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/arena.h"
#include "protocol/protocol.h"
#include "protocol/udp.h"

namespace bg {

// What a client that saw every datagram so far shows: the tile of each cell
// and the last StatusReply.
class WatchView {
 public:
  WatchView() { Reset(); }
  void Reset();
  // A record datagram that went to everyone: its tiles are noted.
  void Apply(const std::uint8_t* data, std::size_t len);
  void Status(const std::uint8_t* reply) {
    std::memcpy(status_, reply, StatusReplySize);
    hasStatus_ = true;
  }
  // Hands send(data, len) the datagrams that bring a fresh client's picture
  // to this one: a RecTile for every cell whose tile differs from the
  // picture a client starts with, then the last StatusReply.
  template <class Send>
  void Sync(Send&& send) const;
  // The repair stream's next datagram: RecTile records for the next cells
  // with a known tile, round-robin over the cells that can change, as many
  // as fit; 0 when no tile is known yet.
  std::size_t Repair(std::uint8_t* out);
  // The last StatusReply, or nullptr before the first.
  const std::uint8_t* LastStatus() const { return hasStatus_ ? status_ : nullptr; }

 private:
  static constexpr std::uint8_t Unknown = 0xff;
  std::uint8_t tiles_[ArenaCells];
  std::uint8_t status_[StatusReplySize] = {};
  bool hasStatus_ = false;
  int nextRepair_ = 0;  // cell index where the next repair round goes on
};

template <class Send>
void WatchView::Sync(Send&& send) const {
  RecordWriter out;
  for (int column = 1; column < ArenaColumns - 1; ++column)
    for (int row = 1; row < ArenaRows - 1; ++row) {
      const std::uint8_t tile = tiles_[column * ArenaRows + row];
      const std::uint8_t start = IsPillarCell(column, row) ? TilePillar : TileFloor;
      if (tile == Unknown || tile == start) continue;
      const std::uint8_t record[4] = {RecTile, static_cast<std::uint8_t>(column),
                                      static_cast<std::uint8_t>(row), tile};
      if (!out.Append(record, sizeof record)) {
        send(out.Data(), out.Size());
        out.Reset();
        out.Append(record, sizeof record);
      }
    }
  if (!out.Empty()) send(out.Data(), out.Size());
  if (hasStatus_) send(status_, StatusReplySize);
}

// Where the watchers' datagrams go.
class DatagramOut {
 public:
  virtual ~DatagramOut() = default;
  virtual void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) = 0;
};

// How a watcher's input is met. Live: with the last StatusReply, at most
// one per ReplyInterval. Replay: not at all, as the recorded StatusReplies
// go to everyone when they come. The kind is the type's, so no input tests
// it.
enum class WatchKind { Live, Replay };

template <WatchKind Kind>
class BasicWatchers {
 public:
  static constexpr int MaxWatchers = 64;
  static constexpr int SilenceLimit = 20;
  static constexpr std::uint32_t ReplyInterval = 50;  // ms between answers to one watcher
  // Joins answered (accepted or refused) per JoinWindow, for everyone together.
  static constexpr int JoinsPerWindow = 8;
  static constexpr std::uint32_t JoinWindow = 1000;
  static constexpr std::uint32_t StatusCopyInterval = ReplyInterval;
  static constexpr bool AnswersInputs = Kind == WatchKind::Live;

  // cap: how many may watch at once (at most MaxWatchers).
  BasicWatchers(DatagramOut& out, int cap);
  // Silent watchers go at the next datagram to all, join or status sent.

  // A datagram that arrived at the watchers' port, at clock reading `now`.
  // Four spectators send almost as many datagrams as five players, and
  // nearly all of them are inputs that only say "still here" and ask for a
  // status: those from the watcher their port's hint names are handled
  // inline, everything else (joins, quits, chat, strangers) apart.
  void HandleDatagram(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                      std::uint32_t now) {
    if (len < 2) return;  // no InputDatagram
    const std::uint8_t command = data[0];
    const int i = hint_[from.Port % HintCount];
    if (command == CmdQuit || command == CmdChat || !(watchers_[i].Where == from)) {
      HandleOther(data, len, from, now);
      return;
    }
    Watcher& w = watchers_[i];
    w.HeardAt = statusCount_;
    if constexpr (AnswersInputs) {
      if (now - w.LastReply >= ReplyInterval) {
        w.LastReply = now;
        if (const std::uint8_t* status = view_.LastStatus())
          out_.SendTo(from, status, StatusReplySize);
      }
    }
  }
  // A datagram that went to all players: goes to every watcher.
  void Shared(const std::uint8_t* data, std::size_t len);
  // A live server's StatusReply that went out at clock reading `now`:
  // counts every watcher's silence, and is kept for the answers to their
  // inputs (at most every StatusCopyInterval: a status that much older shows
  // no difference). Inline: it runs for every datagram a player sends.
  void Status(const std::uint8_t* reply, std::uint32_t now) requires(Kind == WatchKind::Live) {
    ++statusCount_;
    if (now - statusCopiedAt_ < copyEvery_) return;
    statusCopiedAt_ = now;
    copyEvery_ = StatusCopyInterval;
    view_.Status(reply);
  }
  // A replay's recorded StatusReply: kept, counted and sent to every watcher.
  void PushStatus(const std::uint8_t* reply) requires(Kind == WatchKind::Replay);
  // Forgets the picture so far (a replay's next match).
  void ResetView() {
    view_.Reset();
    copyEvery_ = 0;
  }
  WatchView& View() { return view_; }

  int Count() const { return count_; }
  bool Watching(const Endpoint& who) const { return Find(who) >= 0; }

 private:
  struct Watcher {
    Endpoint Where;
    std::uint32_t HeardAt = 0;  // the StatusReply count at its last datagram
    std::uint32_t LastReply = 0;
  };
  // The watcher at `from`, or -1.
  int Find(const Endpoint& from) const;
  void HandleOther(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                   std::uint32_t now);
  void Remove(int i);
  // Removes those silent for more than SilenceLimit StatusReplies.
  void Purge();
  bool JoinAllowed(std::uint32_t now);

  DatagramOut& out_;
  const int cap_;
  // For each port modulo HintCount, the index of the watcher that last came
  // with such a port: nearly every input finds its sender at once. Only a
  // hint, checked against the address. A hint with no watcher names one of
  // two slots past the watchers, with port 1 or 0 (NoWatcher): never the
  // one whose port falls in the hint's own residue, so no sender matches it
  // and the input path needs no look at count_.
  static constexpr int HintCount = 128;
  static constexpr int NoWatcherPort1 = MaxWatchers, NoWatcherPort0 = MaxWatchers + 1;
  static constexpr std::uint8_t NoWatcher(int residue) {
    return residue == 1 ? NoWatcherPort0 : NoWatcherPort1;
  }
  Watcher watchers_[MaxWatchers + 2];
  int count_ = 0;
  std::uint8_t hint_[HintCount];
  WatchView view_;
  std::uint32_t windowStart_ = 0;
  int joinsInWindow_ = 0;
  std::uint32_t statusCount_ = 0;
  std::uint32_t statusCopiedAt_ = 0;
  // StatusCopyInterval once a status is kept; before, the first one is.
  std::uint32_t copyEvery_ = 0;
};

// A live server's spectators, and a replay's viewers.
using Watchers = BasicWatchers<WatchKind::Live>;
using ReplayWatchers = BasicWatchers<WatchKind::Replay>;
extern template class BasicWatchers<WatchKind::Live>;
extern template class BasicWatchers<WatchKind::Replay>;

}  // namespace bg
