/*
 * Finds, creates and lists the recordings of hosted games. RecordingsDirectory picks the base
 * directory from the environment, and MakeRecordingsDirectory builds the path one level at a time.
 * ListReplays collects the file names that end in RecordingSuffix and sorts them in reverse. It
 * then reads each file's header and turns it into a display line through ReplayLine, skipping any
 * file whose header does not read.
 */
#include "launcher/replays.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "protocol/text.h"

namespace bg::launcher {

std::string RecordingsDirectory() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative or empty XDG_DATA_HOME is ignored, so the directory never depends on the working
  // directory; with HOME unset too, the base is "./.local/share".
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : ".") + "/.local/share";
  }
  return base + "/blastgrid/recordings";
}

bool MakeRecordingsDirectory(const std::string& dir) {
  for (std::size_t slash = 1; slash != std::string::npos; slash = dir.find('/', slash + 1))
    mkdir(dir.substr(0, slash).c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  struct stat info {};
  // Success is judged by a directory being there afterwards, so one that already existed counts.
  return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ReplayLine(const RecordingHeader& h) {
  char date[32] = "?";
  const auto t = static_cast<std::time_t>(h.Date);
  std::tm utc{};
  // The date is taken as seconds since the epoch; when gmtime_r fails, the date stays "?".
  if (gmtime_r(&t, &utc)) std::strftime(date, sizeof date, "%m-%d %H:%M", &utc);
  std::string players;
  // Empty names are left out; each name shown is cut to 9 characters and made printable.
  for (const std::string& name : h.Names)
    if (!name.empty()) {
      if (!players.empty()) players += ',';
      players += PrintableText(name, 9, ShownOn::Font);
    }
  // A winner index at or beyond SlotCount means the match had no winner.
  const std::string winner = h.Winner < SlotCount
                                 ? "won: " + PrintableText(h.Names[h.Winner], 9, ShownOn::Font)
                                 : "no winner";
  std::string length = "unfinished";
  if (h.Length != Unfinished) {
    // Length is in milliseconds, so 252000 gives s = 252 and "4:12".
    const std::uint32_t s = h.Length / 1000;
    length = std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
  }
  // The frame is narrow: what tells matches apart comes first.
  return std::string(date) + " " + length + " " + winner + " " + (players.empty() ? "-" : players);
}

std::vector<ReplayItem> ListReplays(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    const std::string suffix = RecordingSuffix;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.rbegin(), names.rend());  // named by date: newest first
  std::vector<ReplayItem> items;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    std::ifstream in(path, std::ios::binary);
    // The count actually read is passed, not the buffer size, so a file shorter than a header is
    // judged by its real length.
    std::uint8_t head[RecordingHeaderSize] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    RecordingHeader h;
    if (ReadRecordingHeader(head, static_cast<std::size_t>(in.gcount()), h) != RecordingError::None)
      continue;
    items.push_back({ReplayLine(h), path});
  }
  return items;
}

}  // namespace bg::launcher
