/*
 * Plays recorded matches to replay viewers against a millisecond clock. Move turns elapsed time
 * into position_ within the current match (doubled at double speed) or uses it up in the pause
 * between matches. Advance then sends every entry whose recorded Time has been reached. Nothing
 * advances until the first viewer joins. Console words and, with ViewerKeys, viewers' key presses
 * pass through Command, whose answers and other notices collect in lines_ for TakeLines.
 */
#include "replay/core.h"

#include <algorithm>
#include <ctime>

#include "protocol/text.h"

namespace bg {

namespace {

std::string Describe(const Recording& r, int index) {
  char date[32] = "?";
  const auto t = static_cast<std::time_t>(r.Header.Date);
  std::tm utc{};
  // If gmtime_r fails, the date stays "?". The index is shown counting from 1.
  if (gmtime_r(&t, &utc)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &utc);
  std::string players;
  for (const std::string& name : r.Header.Names)
    if (!name.empty()) players += (players.empty() ? "" : ", ") + PrintableText(name);
  return "match " + std::to_string(index + 1) + " of " + date +
         " UTC: " + (players.empty() ? std::string("no names") : players) + "\n";
}

}  // namespace

ReplayCore::ReplayCore(std::vector<Recording> matches, DatagramOut& out,
                       const ReplaySettings& settings)
    : matches_(std::move(matches)), settings_(settings), viewers_(out, settings.MaxViewers) {
  // A negative Skip counts as 0. A Skip past the last match leaves match_ out of range, and the
  // first Advance returns false.
  StartMatch(std::max(0, settings.Skip));
}

void ReplayCore::StartMatch(int match) {
  match_ = match;
  next_ = 0;
  position_ = 0;
  gapLeft_ = 0;
  // Clears the tiles and status kept from the previous match, so a newcomer's sync shows only this
  // match, and the next status is kept at once.
  viewers_.ResetView();
  if (match_ < static_cast<int>(matches_.size()))
    lines_.push_back("showing " + Describe(matches_[match_], match_));
}

ViewerKey PressedKey(std::uint8_t before, std::uint8_t now) {
  // A new bomb press wins over a direction change in the same input. The stored command still
  // takes the new value, so that change is not reported later.
  if ((now & BombBit) && !(before & BombBit)) return ViewerKey::Pause;
  const std::uint8_t direction = now & ~BombBit;
  // Comparing with the previous command makes a held key report None. For example, up followed by
  // up gives None, while idle followed by up gives Double.
  if (direction == (before & ~BombBit)) return ViewerKey::None;
  if (direction == CmdUp) return ViewerKey::Double;
  if (direction == CmdRight) return ViewerKey::Skip;
  return ViewerKey::None;
}

void ReplayCore::HandleDatagram(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                                std::uint32_t now) {
  viewers_.HandleDatagram(data, len, from, now);
  if (!started_ && viewers_.Count() > 0) {
    started_ = true;
    last_ = now;
  }
  if (settings_.ViewerKeys) SteerByViewer(data, len, from, now);
}

void ReplayCore::SteerByViewer(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                               std::uint32_t now) {
  InputDatagram input;
  // Only inputs from current viewers steer. Joins, quits and chat are left out.
  if (!ParseInputDatagram(data, std::min(len, MaxDatagram), input) || input.Command == CmdQuit ||
      input.Command == CmdChat || !viewers_.Watching(from))
    return;
  auto known = std::find_if(commands_.begin(), commands_.end(),
                            [&](const LastCommand& c) { return c.Where == from; });
  if (known == commands_.end()) {
    // Room for every viewer: those gone make way first.
    std::erase_if(commands_, [&](const LastCommand& c) { return !viewers_.Watching(c.Where); });
    // The table is bounded like the viewer list. A new viewer starts from CmdIdle, so a key
    // already held in its first input counts as pressed.
    if (commands_.size() >= ReplayWatchers::MaxWatchers) return;
    commands_.push_back({from, CmdIdle});
    known = commands_.end() - 1;
  }
  const ViewerKey key = PressedKey(known->Command, input.Command);
  known->Command = input.Command;
  const char* word = key == ViewerKey::Pause    ? "pause"
                     : key == ViewerKey::Double ? "double"
                     : key == ViewerKey::Skip   ? "skip"
                                                : nullptr;
  // Sent through Command like a console word, so the answer line and the clock handling are the
  // same.
  if (word) lines_.push_back(Command(word, now));
}

void ReplayCore::Move(std::uint32_t now) {
  // last_ moves even while the replay is unstarted or paused, so time spent waiting is dropped
  // rather than caught up on resume.
  const std::uint32_t elapsed = now - last_;
  last_ = now;
  if (!started_ || settings_.Paused) return;
  std::uint32_t step = settings_.Double ? 2 * elapsed : elapsed;
  if (gapLeft_ > 0) {
    // Time left over after the gap runs out is dropped, so the next match starts at position 0.
    const std::uint32_t used = std::min(step, gapLeft_);
    gapLeft_ -= used;
    if (gapLeft_ == 0) StartMatch(match_ + 1);
    return;
  }
  position_ += step;
}

bool ReplayCore::Advance(std::uint32_t now) {
  Move(now);
  if (match_ >= static_cast<int>(matches_.size())) return false;
  if (gapLeft_ > 0 || !started_) return true;
  const std::vector<RecordingEntry>& entries = matches_[match_].Entries;
  // Sends every entry now due, possibly several per call. When Repair is on, each recorded status
  // is followed by one repair datagram, if any tile is known.
  while (next_ < entries.size() && entries[next_].Time <= position_) {
    const RecordingEntry& e = entries[next_++];
    if (e.Kind == EntryStatus) {
      viewers_.PushStatus(e.Bytes.data());
      std::uint8_t repair[MaxDatagram];
      if (settings_.Repair)
        if (const std::size_t n = viewers_.View().Repair(repair)) viewers_.Shared(repair, n);
    } else {
      viewers_.Shared(e.Bytes.data(), e.Bytes.size());
    }
  }
  // Reached only once per match, because a nonzero gap makes the next call return early. On the
  // last match, match_ is set past the end so that later calls also return false.
  if (next_ >= entries.size()) {
    gapLeft_ = GapBetweenMatches;
    if (match_ + 1 >= static_cast<int>(matches_.size())) {
      match_ = static_cast<int>(matches_.size());
      return false;
    }
  }
  return true;
}

std::string ReplayCore::Command(const std::string& word, std::uint32_t now) {
  // Moving first counts the time before a toggle at the old speed.
  Move(now);
  if (word == "pause" || word == "p") {
    settings_.Paused = !settings_.Paused;
    return settings_.Paused ? "paused.\n" : "playing.\n";
  }
  if (word == "double" || word == "d") {
    settings_.Double = !settings_.Double;
    return settings_.Double ? "double speed.\n" : "normal speed.\n";
  }
  if (word == "skip" || word == "s") {
    if (match_ + 1 >= static_cast<int>(matches_.size())) return "this is the last match.\n";
    // Works in the gap too, because StartMatch clears gapLeft_.
    StartMatch(match_ + 1);
    return "skipped to the next match.\n";
  }
  return "commands: pause, double, skip, quit.\n";
}

int ReplayCore::WaitMs(std::uint32_t /*now*/) const {
  // Nothing is due while idle, so the shell still wakes every 100 ms to poll the console.
  if (!started_ || settings_.Paused || match_ >= static_cast<int>(matches_.size())) return 100;
  if (gapLeft_ > 0) return 10;
  const std::vector<RecordingEntry>& entries = matches_[match_].Entries;
  // 0 lets the next Advance start the gap at once.
  if (next_ >= entries.size()) return 0;
  // For example, an entry at 1200 with position_ at 1150 is 50 ms due, or 25 ms at double speed.
  // The cap of 100 keeps console commands prompt.
  const std::uint32_t due = entries[next_].Time - std::min(entries[next_].Time, position_);
  const std::uint32_t wait = settings_.Double ? due / 2 : due;
  return static_cast<int>(std::min<std::uint32_t>(wait, 100));
}

}  // namespace bg
