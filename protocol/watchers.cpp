/*
 * Tracks the endpoints watching a datagram stream and fans that stream out to them. Each watcher
 * is kept in a fixed array, together with a per-port hint table that lets most inputs find their
 * sender without a search. Joins, quits and strangers go through HandleOther, which rate-limits
 * joins, purges silent watchers and sends a newcomer a WatchView sync. Shared and PushStatus
 * forward to everyone. Silence is measured in StatusReplies counted by statusCount_, not in clock
 * time.
 */
#include "protocol/watchers.h"

#include <algorithm>

namespace bg {

void WatchView::Reset() {
  std::fill(std::begin(tiles_), std::end(tiles_), Unknown);
  hasStatus_ = false;
}

void WatchView::Apply(const std::uint8_t* data, std::size_t len) {
  ReadRecords(data, len, [&](const std::uint8_t* r, std::size_t) {
    // Records out of arena range are ignored, so a bad column or row can never index past tiles_.
    if (r[0] == RecTile && r[1] < ArenaColumns && r[2] < ArenaRows)
      tiles_[r[1] * ArenaRows + r[2]] = r[3];
  });
}

std::size_t WatchView::Repair(std::uint8_t* out) {
  RecordWriter w;
  // Visits each cell at most once per call and resumes where the last call stopped, so successive
  // datagrams cover the arena in turn. Solid cells and cells whose tile is still Unknown are
  // skipped.
  for (int tried = 0; tried < ArenaCells; ++tried) {
    const int cell = nextRepair_;
    nextRepair_ = (nextRepair_ + 1) % ArenaCells;
    const int column = cell / ArenaRows, row = cell % ArenaRows;
    if (IsSolidCell(column, row) || tiles_[cell] == Unknown) continue;
    const std::uint8_t record[4] = {RecTile, static_cast<std::uint8_t>(column),
                                    static_cast<std::uint8_t>(row), tiles_[cell]};
    w.Append(record, sizeof record);
    // Stops as soon as one more record would no longer fit.
    if (!w.Fits(sizeof record)) break;
  }
  if (w.Empty()) return 0;
  std::copy(w.Data(), w.Data() + w.Size(), out);
  return w.Size();
}

template <WatchKind Kind>
BasicWatchers<Kind>::BasicWatchers(DatagramOut& out, int cap)
    : out_(out), cap_(std::clamp(cap, 0, MaxWatchers)) {
  // The two spare entries past MaxWatchers serve as the targets of empty hints. Port 1 matches
  // only residue 1, and port 0 matches only residue 0, so each empty hint is given the entry that
  // its residue can never match.
  watchers_[NoWatcherPort1].Where.Port = 1;
  watchers_[NoWatcherPort0].Where.Port = 0;
  for (int h = 0; h < HintCount; ++h) hint_[h] = NoWatcher(h);
}

template <WatchKind Kind>
int BasicWatchers<Kind>::Find(const Endpoint& from) const {
  for (int i = 0; i < count_; ++i)
    if (watchers_[i].Where == from) return i;
  return -1;
}

template <WatchKind Kind>
void BasicWatchers<Kind>::Remove(int i) {
  // Swap-with-last removal, so the order of watchers is not kept. Hints that named the old last
  // index are cleared. The moved watcher then takes the hint for its own port. Any other stale
  // hint is harmless, because the fast path compares the address.
  const int last = --count_;
  watchers_[i] = watchers_[last];
  for (int h = 0; h < HintCount; ++h)
    if (hint_[h] == last) hint_[h] = NoWatcher(h);
  if (i != last) hint_[watchers_[i].Where.Port % HintCount] = static_cast<std::uint8_t>(i);
}

template <WatchKind Kind>
bool BasicWatchers<Kind>::JoinAllowed(std::uint32_t now) {
  // Unsigned subtraction keeps this right across a clock wraparound. For example, a window
  // starting at 0 is reset by a join at 1500. Refused joins count toward the limit too.
  if (now - windowStart_ >= JoinWindow) {
    windowStart_ = now;
    joinsInWindow_ = 0;
  }
  return joinsInWindow_++ < JoinsPerWindow;
}

template <WatchKind Kind>
void BasicWatchers<Kind>::Purge() {
  for (int i = 0; i < count_;) {
    // Unsigned as well. HeardAt 10 with statusCount_ 31 gives 21, which is above 20, so the
    // watcher goes. After Remove, i is not advanced, because the former last watcher now sits
    // there.
    if (statusCount_ - watchers_[i].HeardAt > SilenceLimit) Remove(i);
    else ++i;
  }
}

template <WatchKind Kind>
void BasicWatchers<Kind>::HandleOther(const std::uint8_t* data, std::size_t len,
                                      const Endpoint& from, std::uint32_t now) {
  len = std::min(len, MaxDatagram);
  InputDatagram input;
  if (!ParseInputDatagram(data, len, input)) return;
  int i = Find(from);

  // A JoinRequest looks like a quit with no slot, so it is told apart here before the stranger
  // check.
  if (input.Command == CmdQuit && input.Slot == SlotNone) {
    JoinRequest request;
    if (!ParseJoinRequest(data, len, request) || !JoinAllowed(now)) return;
    // Purging first frees room taken by silent watchers. Find runs again because Remove may have
    // moved indexes.
    Purge();
    i = Find(from);
    std::uint8_t reply[2];
    if (i < 0 && count_ >= cap_) {
      out_.SendTo(from, reply, BuildJoinReply(reply, SlotRefused));
      return;
    }
    if (i < 0) {
      i = count_++;
      // LastReply starts one interval back, so the newcomer's first input is answered at once.
      watchers_[i] = Watcher{from, statusCount_, now - ReplyInterval};
    }
    hint_[from.Port % HintCount] = static_cast<std::uint8_t>(i);
    watchers_[i].HeardAt = statusCount_;
    out_.SendTo(from, reply, BuildJoinReply(reply, 0));
    view_.Sync([&](const std::uint8_t* d, std::size_t n) { out_.SendTo(from, d, n); });
    return;
  }

  // Everything past here needs a known watcher. A chat still refreshes HeardAt but gets no status.
  if (i < 0) return;  // a stranger: no answer
  Watcher& w = watchers_[i];
  w.HeardAt = statusCount_;
  if (input.Command == CmdQuit) {
    Remove(i);
    return;
  }
  if (AnswersInputs && input.Command != CmdChat && now - w.LastReply >= ReplyInterval) {
    w.LastReply = now;
    if (const std::uint8_t* status = view_.LastStatus()) out_.SendTo(from, status, StatusReplySize);
  }
}

template <WatchKind Kind>
void BasicWatchers<Kind>::Shared(const std::uint8_t* data, std::size_t len) {
  // The view is updated before the datagram goes out, so a later join syncs to what was sent.
  // Purge runs before the loop, so silent watchers miss this datagram.
  view_.Apply(data, len);
  Purge();
  for (int i = 0; i < count_; ++i) out_.SendTo(watchers_[i].Where, data, len);
}

template <WatchKind Kind>
void BasicWatchers<Kind>::PushStatus(const std::uint8_t* reply) requires(Kind ==
                                                                         WatchKind::Replay) {
  ++statusCount_;
  view_.Status(reply);
  Purge();
  for (int i = 0; i < count_; ++i) out_.SendTo(watchers_[i].Where, reply, StatusReplySize);
}

// Explicit instantiations that match the extern template declarations, so each kind's members are
// compiled here only.
template class BasicWatchers<WatchKind::Live>;
template class BasicWatchers<WatchKind::Replay>;

}  // namespace bg
