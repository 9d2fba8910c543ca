// blastgridreplay's decisions: which recorded datagram goes out when, who
// watches, pause, double speed and skip. Pure: datagrams from viewers, console
// commands and a millisecond reading go in; datagrams leave through a
// DatagramOut and lines through Lines().
//
// A match starts playing when its first viewer joins and runs at the pace
// it was recorded (twice that with double speed); its datagrams go to every
// viewer at their recorded times, StatusReplies included. After the last
// entry comes a short pause, then the next match; after the last match the
// replay is over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/recording.h"
#include "protocol/watchers.h"

namespace bg {

struct ReplaySettings {
  bool Paused = false;
  bool Double = false;
  bool Repair = false;  // the repair stream, one datagram per recorded tick
  int MaxViewers = 16;
  int Skip = 0;  // matches skipped at the start
  // The viewers' keys steer the replay (ViewerKey): the launcher's Replays
  // screen, where the one viewer has no console.
  bool ViewerKeys = false;
};

// What a viewer's key does with ViewerKeys: the bomb key pauses and goes on,
// up switches double speed, right skips to the next match. A key counts
// when it is pressed, not while it is held.
enum class ViewerKey { None, Pause, Double, Skip };
ViewerKey PressedKey(std::uint8_t before, std::uint8_t now);

class ReplayCore {
 public:
  static constexpr std::uint32_t GapBetweenMatches = 3000;

  ReplayCore(std::vector<Recording> matches, DatagramOut& out, const ReplaySettings& settings);

  void HandleDatagram(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                      std::uint32_t now);
  // Sends everything due at `now`. False once the last match is over.
  bool Advance(std::uint32_t now);
  // "pause", "double", "skip" (or their first letters); an answer line.
  std::string Command(const std::string& word, std::uint32_t now);
  // How long the shell may wait before the next Advance.
  int WaitMs(std::uint32_t now) const;

  int Match() const { return match_; }
  std::uint32_t Position() const { return position_; }
  std::vector<std::string> TakeLines() {
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
  }

 private:
  void StartMatch(int match);
  void Move(std::uint32_t now);
  void SteerByViewer(const std::uint8_t* data, std::size_t len, const Endpoint& from,
                     std::uint32_t now);

  // The last command of each viewer that sent one, for ViewerKeys.
  struct LastCommand {
    Endpoint Where;
    std::uint8_t Command = CmdIdle;
  };

  std::vector<Recording> matches_;
  ReplaySettings settings_;
  ReplayWatchers viewers_;
  int match_ = 0;
  std::size_t next_ = 0;        // the next entry of the match
  std::uint32_t position_ = 0;  // ms into the match
  std::uint32_t last_ = 0;      // the reading position_ was last moved at
  bool started_ = false;        // a viewer has come
  std::uint32_t gapLeft_ = 0;   // ms of pause before the next match
  std::vector<std::string> lines_;
  std::vector<LastCommand> commands_;  // at most ReplayWatchers::MaxWatchers
};

}  // namespace bg
