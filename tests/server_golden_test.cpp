// Golden transcripts: whole sessions of the server core recorded once and
// replayed byte for byte. Each file under tests/data/golden/ holds the
// settings, every datagram handed in (clock reading, source, bytes) and,
// after each, every datagram out (destination, bytes) and console line, in
// the order they left. A refactoring that changes a single byte or the order
// of two sends fails here with the line where the transcripts part.
//
// The inputs come from a seeded driver that plays like careless players:
// five join, a sixth is refused, they walk in runs and drop bombs, chat,
// leave and come back, one falls silent until removed, a stranger sends
// garbage. Matches end by the last survivor and by the clock.
//
// To record the transcripts anew (only when a change of behaviour is meant):
//   BLASTGRID_REGEN_GOLDEN=1 ./server_golden_test
// writes them into the source tree; review the diff before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/server_harness.h"

namespace bg::test {
namespace {

const std::string GoldenDir = std::string(BG_SOURCE_DIR) + "/tests/data/golden/";

struct Session {
  const char* Name;
  ServerSettings Settings;
  std::uint32_t ArenaSeed;
  std::uint32_t DriverSeed;
  int Steps;
  int BombPercent;  // how often a command carries the bomb bit
};

ServerSettings Settings(std::int8_t speed, bool eternal, std::uint32_t matchTime) {
  ServerSettings s;
  s.StartSpeed = speed;
  s.Eternal = eternal;
  s.MatchTime = matchTime;
  return s;
}

const Session Sessions[] = {
    {"crowded", Settings(3, false, 20000), 99, 1, 4000, 12},
    {"short_matches", Settings(5, true, 6000), 7, 2, 3000, 6},
    {"slow_walkers", Settings(1, false, 15000), 3, 3, 3000, 20},
    {"fast_walkers", Settings(7, true, 12000), 12345, 4, 3000, 10},
};

std::string Hex(const std::uint8_t* data, std::size_t len) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < len; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::vector<std::uint8_t> Unhex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

std::string EndpointText(const Endpoint& e) {
  return DottedAddress(e.Address) + ":" + std::to_string(e.Port);
}

Endpoint ParseEndpoint(const std::string& text) {
  const std::size_t colon = text.find(':');
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                 static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
  Endpoint e;
  std::memcpy(&e.Address, bytes, 4);
  e.Port = static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1)));
  return e;
}

// A console line with its break taken off and any byte outside printable
// ASCII written as \xNN, so the transcript stays one line per event.
std::string LineText(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == '\n' && i + 1 == line.size()) break;
    if (b < 32 || b >= 127 || b == '\\') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", b);
      out += esc;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// Runs a core over a list of inputs and writes the transcript.
class Recorder {
 public:
  explicit Recorder(const Session& s) : random_(s.ArenaSeed), core_(s.Settings, log_, random_) {
    out_ << "# blastgridserver golden transcript '" << s.Name
         << "'; see tests/server_golden_test.cpp\n";
    out_ << "settings speed=" << int{s.Settings.StartSpeed} << " eternal=" << s.Settings.Eternal
         << " matchtime=" << s.Settings.MatchTime << " random=" << s.ArenaSeed << "\n";
  }

  // False once the core has asked the server to end.
  bool Handle(const std::vector<std::uint8_t>& data, const Endpoint& from, std::uint32_t now) {
    out_ << "in " << now << " " << EndpointText(from) << " " << Hex(data.data(), data.size())
         << "\n";
    const bool on = core_.HandleDatagram(data.data(), data.size(), from, now);
    // Sends and lines are interleaved through one log so their order shows.
    for (const std::string& event : log_.Events) out_ << event << "\n";
    log_.Events.clear();
    if (!on) out_ << "stop\n";
    return on;
  }

  std::string Text() const { return out_.str(); }
  // What left since the last call, for the driver to read its replies.
  std::vector<SentDatagram> TakeSent() {
    std::vector<SentDatagram> sent;
    sent.swap(log_.Sent);
    return sent;
  }
  std::vector<std::string> TakeLines() {
    std::vector<std::string> lines;
    lines.swap(log_.Lines);
    return lines;
  }

 private:
  class Log final : public ServerSink {
   public:
    void SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) override {
      Events.push_back("out " + EndpointText(to) + " " + Hex(data, len));
      Sent.push_back({to, std::vector<std::uint8_t>(data, data + len)});
    }
    void Console(const std::string& line) override {
      Events.push_back("line " + LineText(line));
      Lines.push_back(line);
    }
    std::vector<std::string> Events;
    std::vector<SentDatagram> Sent;
    std::vector<std::string> Lines;
  };

  Log log_;
  LcgRandom random_;
  ServerCore core_;
  std::ostringstream out_;
};

// Careless players, seen only through the datagrams they get back.
class Driver {
 public:
  explicit Driver(const Session& s) : session_(s), rng_(s.DriverSeed) {}

  static Endpoint Player(int k) {
    const std::uint8_t b[4] = {192, 168, 1, static_cast<std::uint8_t>(10 + k)};
    Endpoint e;
    std::memcpy(&e.Address, b, 4);
    e.Port = static_cast<std::uint16_t>(1034 + k);
    return e;
  }

  std::string Play() {
    Recorder rec(session_);
    std::uint32_t now = 5000;
    for (int k = 0; k < 5; ++k) Join(rec, k, now += Below(30));
    for (int step = 0; step < session_.Steps; ++step) {
      now += Below(40);
      if (step == 40) Join(rec, 5, now);  // a sixth player, refused
      if (step == session_.Steps / 3) silent_ = 1 + Below(4);
      const int kind = Below(1000);
      if (kind < 3) {
        Garbage(rec, now);
      } else if (kind < 6) {
        const int k = Below(5);
        if (slot_[k] >= 0) {
          Send(rec, k, {CmdQuit, static_cast<std::uint8_t>(slot_[k])}, now);
          slot_[k] = -1;
          away_[k] = 30 + Below(100);
        }
      } else if (kind < 12) {
        Chat(rec, Below(5), now);
      } else {
        const int k = turn_++ % 5;
        if (slot_[k] < 0) {
          if (k != silent_ && --away_[k] <= 0) Join(rec, k, now);
        } else if (k != silent_) {
          Send(rec, k, {Command(k), static_cast<std::uint8_t>(slot_[k])}, now);
        }
      }
      if (!running_) break;
    }
    // Everybody leaves; without -eternal the last one ends the server.
    for (int k = 0; k < 5 && running_; ++k)
      if (slot_[k] >= 0) Send(rec, k, {CmdQuit, static_cast<std::uint8_t>(slot_[k])}, now += 5);
    return rec.Text();
  }

 private:
  int Below(int n) { return rng_.Rand() % n; }

  void Deliver(Recorder& rec, const std::vector<std::uint8_t>& d, const Endpoint& from,
               std::uint32_t now) {
    if (!running_) return;
    running_ = rec.Handle(d, from, now);
    for (const SentDatagram& s : rec.TakeSent()) {
      See(s.Bytes);
      for (int k = 0; k < 6; ++k)
        if (s.To == Player(k) && s.Bytes.size() == 2 && s.Bytes[0] == CmdQuit)
          slot_[k] = s.Bytes[1] < SlotCount ? s.Bytes[1] : -1;
    }
    for (const std::string& line : rec.TakeLines())
      for (int k = 0; k < 5; ++k)
        if (line.find(":" + std::to_string(Player(k).Port) + ") was removed") !=
            std::string::npos) {
          slot_[k] = -1;
          away_[k] = 20;
          silent_ = -1;
        }
  }

  void Send(Recorder& rec, int k, std::vector<std::uint8_t> d, std::uint32_t now) {
    Deliver(rec, d, Player(k), now);
  }

  void Join(Recorder& rec, int k, std::uint32_t now) {
    static const char* const names[6] = {"ann", "bo", "ninechars", "d\x1b[2Jx", "e", "sixth"};
    std::uint8_t d[MaxDatagram];
    std::string name = names[k];
    // One JoinRequest with a name longer than the server keeps.
    std::size_t len = BuildJoinRequest(d, name);
    if (k == 2) {
      const char longName[] = "ninecharsplus";
      d[2] = static_cast<std::uint8_t>(sizeof longName - 1);
      std::memcpy(d + 3, longName, sizeof longName - 1);
      len = 3 + sizeof longName - 1;
    }
    Deliver(rec, std::vector<std::uint8_t>(d, d + len), Player(k), now);
  }

  void Chat(Recorder& rec, int k, std::uint32_t now) {
    if (slot_[k] < 0) return;
    static const char* const lines[] = {"hi", "watch out", "gg",
                                        "a chat line that is much too long to be relayed whole"};
    std::uint8_t d[MaxDatagram];
    const std::size_t len =
        BuildChatDatagram(d, static_cast<std::uint8_t>(slot_[k]), lines[Below(4)]);
    Send(rec, k, std::vector<std::uint8_t>(d, d + len), now);
  }

  void Garbage(Recorder& rec, std::uint32_t now) {
    std::vector<std::uint8_t> d(static_cast<std::size_t>(Below(50)));
    for (auto& b : d) b = static_cast<std::uint8_t>(Below(256));
    if (d.size() >= 2 && Below(2)) d[1] = static_cast<std::uint8_t>(Below(6));
    // From a stranger, or forged from a player's own address.
    Deliver(rec, d, Below(2) ? Player(7) : Player(Below(5)), now);
  }

  // What any player learns: the tiles and the figures' positions.
  void See(const std::vector<std::uint8_t>& d) {
    ReadRecords(d.data(), d.size(), [&](const std::uint8_t* r, std::size_t) {
      if (r[0] == RecTile && r[1] < 15 && r[2] < 13) view_[r[1]][r[2]] = r[3];
      if (r[0] == RecPlayer && r[1] < SlotCount) {
        x_[r[1]] = r[2];
        y_[r[1]] = r[3];
      }
    });
  }

  // Heads for the nearest item it knows of, so that pickups and diseases
  // happen: the first step of a shortest way over open cells.
  void SeekItem(int k) {
    const int s = slot_[k];
    const int start = (x_[s] + 8) / 16 * 13 + (y_[s] + 22) / 16;
    if (start < 0 || start >= 15 * 13) return;
    constexpr int Dx[4] = {0, 1, 0, -1}, Dy[4] = {1, 0, -1, 0};  // down, right, up, left
    int first[15 * 13];
    std::fill(std::begin(first), std::end(first), -1);
    int queue[15 * 13], head = 0, tail = 0;
    queue[tail++] = start;
    first[start] = 4;
    while (head < tail) {
      const int at = queue[head++];
      const int tile = view_[at / 13][at % 13];
      if (at != start && tile >= 13 && tile <= 16) {
        if (first[at] < 4) direction_[k] = Aligned(s, first[at]);
        return;
      }
      for (int d = 0; d < 4; ++d) {
        const int c = at / 13 + Dx[d], r = at % 13 + Dy[d];
        if (c < 1 || c > 13 || r < 1 || r > 11 || (c % 2 == 0 && r % 2 == 0)) continue;
        const int next = c * 13 + r, t = view_[c][r];
        if (first[next] >= 0 || t < 12 || t > 16) continue;
        first[next] = at == start ? d : first[at];
        queue[tail++] = next;
      }
    }
  }

  // Direction d once the figure lines up with the corridor it turns into;
  // until then the step that lines it up (the server slides the last 3 pixels).
  std::uint8_t Aligned(int s, int d) {
    const int column = (x_[s] + 8) / 16, row = (y_[s] + 22) / 16;
    if (d == CmdRight || d == CmdLeft) {
      const int off = y_[s] - (16 * row - 12);
      if (off > 3) return CmdUp;
      if (off < -3) return CmdDown;
    } else {
      const int off = x_[s] - 16 * column;
      if (off > 3) return CmdLeft;
      if (off < -3) return CmdRight;
    }
    return static_cast<std::uint8_t>(d);
  }

  // Next to a brick, drops a bomb and turns toward an open cell.
  bool BreakBrick(int k) {
    const int s = slot_[k];
    const int column = (x_[s] + 8) / 16, row = (y_[s] + 22) / 16;
    constexpr int Dx[4] = {0, 1, 0, -1}, Dy[4] = {1, 0, -1, 0};
    int brick = -1, open = -1;
    for (int d = 0; d < 4; ++d) {
      const int c = column + Dx[d], r = row + Dy[d];
      if (c < 1 || c > 13 || r < 1 || r > 11) continue;
      if (view_[c][r] == 3) brick = d;
      if (view_[c][r] == 12 && !(c % 2 == 0 && r % 2 == 0)) open = d;
    }
    if (brick < 0 || open < 0) return false;
    direction_[k] = static_cast<std::uint8_t>(open);
    return true;
  }

  std::uint8_t Command(int k) {
    if (Below(100) < session_.BombPercent && BreakBrick(k))
      return static_cast<std::uint8_t>(direction_[k] | BombBit);
    if (Below(100) < 70) SeekItem(k);
    if (Below(100) < 12)
      direction_[k] = static_cast<std::uint8_t>(Below(10) == 0 ? CmdIdle : Below(4));
    if (direction_[k] == CmdQuit) direction_[k] = CmdIdle;
    return static_cast<std::uint8_t>(direction_[k] |
                                     (Below(100) < session_.BombPercent ? BombBit : 0));
  }

  Session session_;
  LcgRandom rng_;
  int slot_[6] = {-1, -1, -1, -1, -1, -1};
  int away_[6] = {};
  std::uint8_t direction_[6] = {};
  std::uint8_t view_[15][13] = {};
  int x_[SlotCount] = {}, y_[SlotCount] = {};
  int turn_ = 0;
  int silent_ = -1;
  bool running_ = true;
};

// Replays the inputs of a transcript through a fresh core and writes the
// transcript it produces.
std::string Replay(const std::string& golden, bool repair = false) {
  std::istringstream in(golden);
  std::string line;
  std::getline(in, line);  // the title
  std::getline(in, line);
  int speed = 0, eternal = 0;
  unsigned matchTime = 0, seed = 0;
  if (std::sscanf(line.c_str(), "settings speed=%d eternal=%d matchtime=%u random=%u", &speed,
                  &eternal, &matchTime, &seed) != 4)
    return "bad settings line: " + line;
  Session s{"", Settings(static_cast<std::int8_t>(speed), eternal != 0, matchTime), seed, 0, 0, 0};
  s.Settings.Repair = repair;
  std::string title = golden.substr(0, golden.find('\n'));
  Recorder rec(s);
  std::string out;
  while (std::getline(in, line)) {
    if (line.rfind("in ", 0) != 0) continue;
    std::istringstream fields(line.substr(3));
    std::uint32_t now = 0;
    std::string from, hex;
    fields >> now >> from >> hex;
    rec.Handle(Unhex(hex), ParseEndpoint(from), now);
  }
  std::string text = rec.Text();
  return title + text.substr(text.find('\n'));
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The first line where two transcripts part, for a readable failure.
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) return {};
    if (!ha || !hb || la != lb)
      return "line " + std::to_string(n) + "\n  golden: " + (ha ? la : "<end>") +
             "\n  now:    " + (hb ? lb : "<end>");
  }
}

TEST(GoldenTranscripts, ReplayByteForByte) {
  const bool regenerate = std::getenv("BLASTGRID_REGEN_GOLDEN") != nullptr;
  for (const Session& s : Sessions) {
    SCOPED_TRACE(s.Name);
    const std::string path = GoldenDir + s.Name + ".txt";
    if (regenerate) {
      std::ofstream(path, std::ios::binary) << Driver(s).Play();
      continue;
    }
    const std::string golden = ReadFile(path);
    ASSERT_FALSE(golden.empty()) << "missing " << path;
    const std::string now = Replay(golden);
    EXPECT_EQ(FirstDifference(golden, now), "");
  }
}

// With -repair the same inputs give the same datagrams in the same order,
// with only repair datagrams added: one after each effect tick's own, to
// every player, each repeating for 11 cells the tile last sent for it (to
// anyone: a player who was away gets the truth), and a whole round of the 113 changeable cells in
// 11 ticks.
TEST(RepairStream, AddsOnlyDatagramsThatRepeatTheLastTileSent) {
  for (const Session& s : Sessions) {
    SCOPED_TRACE(s.Name);
    const std::string golden = ReadFile(GoldenDir + s.Name + ".txt");
    ASSERT_FALSE(golden.empty());
    std::istringstream want(golden), got(Replay(golden, true));
    std::string a, b;
    std::map<int, int> view;                           // cell -> the tile last sent to anyone
    std::map<std::string, std::vector<int>> repaired;  // endpoint -> cells of the round so far
    int extra = 0;
    for (int n = 1; std::getline(got, b); ++n) {
      const std::streampos mark = want.tellg();
      const bool more = static_cast<bool>(std::getline(want, a));
      std::istringstream fields(b);
      std::string kind, to, hex;
      fields >> kind >> to >> hex;
      if (more && a == b) {
        if (kind == "out")
          for (const auto& [cell, tile] : [&] {
                 std::map<int, int> tiles;
                 const auto d = Unhex(hex);
                 ReadRecords(d.data(), d.size(), [&](const std::uint8_t* r, std::size_t) {
                   if (r[0] == RecTile) tiles[r[1] * ArenaRows + r[2]] = r[3];
                 });
                 return tiles;
               }())
            view[cell] = tile;
        continue;
      }
      // Not in the transcript: it must be a repair datagram.
      if (more) {
        want.clear();
        want.seekg(mark);
      }
      ASSERT_EQ(kind, "out") << "line " << n << ": " << b;
      const auto d = Unhex(hex);
      ASSERT_EQ(d.size(), 45u) << "line " << n;
      int records = 0;
      ASSERT_EQ(ReadRecords(d.data(), d.size(),
                            [&](const std::uint8_t* r, std::size_t) {
                              ++records;
                              ASSERT_EQ(r[0], RecTile) << "line " << n;
                              ASSERT_FALSE(IsSolidCell(r[1], r[2])) << "line " << n;
                              const int cell = r[1] * ArenaRows + r[2];
                              ASSERT_EQ(view.count(cell), 1u) << "line " << n;
                              EXPECT_EQ(view[cell], r[3])
                                  << "line " << n << " cell " << int{r[1]} << "," << int{r[2]};
                              repaired[to].push_back(cell);
                            }),
                ReadResult::Done);
      EXPECT_EQ(records, 11);
      ++extra;
    }
    EXPECT_FALSE(std::getline(want, a)) << "the run with -repair left out: " << a;
    EXPECT_GT(extra, 1000);
    // Any 11 datagrams in a row cover all 113 cells once a player has the arena.
    for (const auto& [to, cells] : repaired) {
      if (cells.size() < 200) continue;
      std::set<int> round(cells.end() - 121, cells.end());
      EXPECT_EQ(round.size(), 113u) << to;
    }
  }
}

}  // namespace
}  // namespace bg::test
