// The recordings of the games this launcher hosted, for its Replays screen.
#pragma once

#include <string>
#include <vector>

#include "launcher/menu.h"
#include "protocol/recording.h"

namespace bg::launcher {

// Where hosted games are recorded: $XDG_DATA_HOME/blastgrid/recordings, or
// ~/.local/share/blastgrid/recordings.
std::string RecordingsDirectory();
// Makes the directory and its parents; false when that fails.
bool MakeRecordingsDirectory(const std::string& dir);

// "12-17 20:30 4:12 won: bo ann,bo,cy": date (UTC), length, winner (or "no
// winner"), players; names shown safely.
std::string ReplayLine(const RecordingHeader& header);

// Every readable recording in dir, newest first; files that are not
// recordings are left out.
std::vector<ReplayItem> ListReplays(const std::string& dir);

}  // namespace bg::launcher
