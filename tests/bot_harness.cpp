#include "bot_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace bg::testing {
namespace {

std::uint32_t Millis() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::uint32_t LoopbackIp() { return htonl(INADDR_LOOPBACK); }

int OpenLoopbackSocket() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = LoopbackIp();
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  return fd;
}

void SendToLoopback(int fd, std::uint16_t port, const std::uint8_t* data, std::size_t len) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = LoopbackIp();
  sa.sin_port = htons(port);
  sendto(fd, data, len, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

std::uint16_t FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = LoopbackIp();
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return ntohs(sa.sin_port);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, const std::vector<std::string>& env) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) _exit(127);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  out_ = pipeFds[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
  pid_ = pid;
  status_ = -1000;
  output_.clear();
  return true;
}

void ChildProcess::Collect() {
  if (out_ < 0) return;
  char buffer[4096];
  for (;;) {
    long n = read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    output_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs) {
  std::uint32_t start = Millis();
  for (;;) {
    Collect();
    if (output_.find(text) != std::string::npos) return true;
    if (static_cast<int>(Millis() - start) >= timeoutMs || !Running()) {
      Collect();
      return output_.find(text) != std::string::npos;
    }
    pollfd p{out_, POLLIN, 0};
    poll(&p, 1, 20);
  }
}

int ChildProcess::CountLines(const std::string& text) {
  Collect();
  std::istringstream in(output_);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find(text) != std::string::npos;
  return n;
}

bool ChildProcess::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2000 - WTERMSIG(status);
    pid_ = -1;
  }
  return false;
}

int ChildProcess::Wait(int timeoutMs) {
  std::uint32_t start = Millis();
  while (Running()) {
    if (static_cast<int>(Millis() - start) >= timeoutMs) return -1000;
    Collect();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Collect();
  return status_;
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

void ChildProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (Wait(1000) == -1000) {
      kill(pid_, SIGKILL);
      Wait(5000);
    }
  }
  Collect();
  if (out_ >= 0) close(out_);
  out_ = -1;
}

std::uint16_t StartServer(ChildProcess& server, const std::vector<std::string>& extra) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::uint16_t port = FreeUdpPort();
    std::vector<std::string> args = {"-h", "127.0.0.1", "-p", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!server.Start(BG_SERVER_BIN, args)) return 0;
    if (server.WaitForOutput("running...", 5000)) return port;
    server.Stop();  // the port was taken in between: try another
  }
  return 0;
}

long UdpSocketDrops(std::uint16_t port) {
  std::ifstream in("/proc/net/udp");
  std::string line;
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    if (line.find(local) == std::string::npos) continue;
    std::istringstream fields(line);
    std::string field;
    std::vector<std::string> all;
    while (fields >> field) all.push_back(field);
    if (all.size() >= 13) return std::stol(all.back());
  }
  return -1;
}

// ---------------------------------------------------------------------------

SimGame::SimGame(const SimOptions& options)
    : options_(options), core_(options.settings, *this, *this), random_(options.seed ? options.seed : 1) {
  for (int p = 0; p < options_.players; ++p) {
    brains_.push_back(std::make_unique<bot::BotBrain>(options_.seed * 31 + p + 1, options_.levels[p]));
    slots_.push_back(-1);
  }
}

Endpoint SimGame::EndpointOf(int player) const {
  return Endpoint{LoopbackIp(), static_cast<std::uint16_t>(50000 + player)};
}

int SimGame::Rand() {
  // A small LCG with the C library's range, so every seed gives its own arenas.
  random_ = random_ * 1103515245u + 12345u;
  return static_cast<int>((random_ >> 1) & 0x7fffffff);
}

void SimGame::SendTo(const Endpoint& to, const std::uint8_t* data, std::size_t len) {
  ++totals_.datagramsOut;
  totals_.longestOut = std::max(totals_.longestOut, len);
  if (len > MaxDatagram) {
    Fail("a datagram of " + std::to_string(len) + " bytes left the server");
    return;
  }
  Outgoing o;
  o.to = to;
  std::memcpy(o.data, data, len);
  o.len = len;
  outbox_.push_back(o);
}

void SimGame::Console(const std::string& line) {
  if (line == "starting game...\n") {
    ++totals_.matches;
    matchStarted_ = true;
  }
}

void SimGame::Fail(const std::string& what) {
  if (!violation_.empty()) return;
  std::ostringstream s;
  s << what << " (fake time " << now_ << ", match " << totals_.matches << ")";
  violation_ = s.str();
}

bool SimGame::JoinAll() {
  for (int p = 0; p < options_.players; ++p) {
    std::uint8_t out[MaxDatagram];
    std::size_t n = BuildJoinRequest(out, "bot" + std::to_string(p + 1));
    now_ += options_.stepMs;
    Handle(p, out, n);
    if (slots_[p] < 0) return false;
  }
  return true;
}

void SimGame::Handle(int player, const std::uint8_t* data, std::size_t len) {
  ledger_.Before(core_.State());
  for (int i = 0; i < SlotCount; ++i) lifeBefore_[i] = core_.State().Slots[i].LifeCounter;
  bombsBefore_ = core_.State().Effects.Bombs;
  matchStarted_ = false;
  sender_ = slots_[player];
  ++totals_.datagramsIn;
  core_.HandleDatagram(data, len, EndpointOf(player), now_);
  // A joining player's first datagram back is its JoinReply.
  if (slots_[player] < 0) {
    for (auto it = outbox_.begin(); it != outbox_.end(); ++it)
      if (it->to == EndpointOf(player)) {
        if (it->len == 2 && it->data[1] < SlotCount) {
          slots_[player] = it->data[1];
          brains_[player]->Join(slots_[player]);
        }
        outbox_.erase(it);
        break;
      }
  }
  Deliver();
  CountEvents();
  if (options_.checkInvariants) CheckInvariants();
}

void SimGame::Deliver() {
  for (const Outgoing& o : outbox_)
    for (int p = 0; p < options_.players; ++p)
      if (o.to == EndpointOf(p) && slots_[p] >= 0) brains_[p]->HandleDatagram(o.data, o.len, now_);
  outbox_.clear();
}

void SimGame::Rejoin(int player) {
  std::uint8_t out[MaxDatagram];
  now_ += options_.stepMs;
  Handle(player, out, BuildInputDatagram(out, CmdQuit, static_cast<std::uint8_t>(slots_[player])));
  slots_[player] = -1;
  now_ += options_.stepMs;
  Handle(player, out, BuildJoinRequest(out, "bot" + std::to_string(player + 1)));
}

void SimGame::Step() {
  int player = next_;
  next_ = (next_ + 1) % options_.players;
  now_ += options_.stepMs;
  if (slots_[player] < 0) return;
  std::uint8_t out[MaxDatagram];
  std::uint8_t command = brains_[player]->ChooseCommand(now_);
  Handle(player, out, BuildInputDatagram(out, command, static_cast<std::uint8_t>(slots_[player])));
}

void SimGame::PlayMatches(unsigned matches, std::uint64_t maxSteps) {
  unsigned target = totals_.matches + matches;
  unsigned lastRejoin = totals_.matches;
  for (std::uint64_t i = 0; i < maxSteps && totals_.matches < target && violation_.empty(); ++i) {
    Step();
    if (options_.rejoinEvery > 0 && totals_.matches - lastRejoin >= static_cast<unsigned>(options_.rejoinEvery)) {
      lastRejoin = totals_.matches;
      Rejoin(static_cast<int>(Rand() % options_.players));
    }
  }
}

// The server's invariants, and bombs neither lost nor made up.
void SimGame::CheckInvariants() {
  const ServerState& state = core_.State();
  if (std::string broken = test::CheckState(state); !broken.empty()) return Fail(broken);
  if (std::string broken = ledger_.After(state, matchStarted_); !broken.empty()) return Fail(broken);
  totals_.pickups = ledger_.Pickups();
  totals_.peakBombs = std::max(totals_.peakBombs, state.Effects.Bombs.Count);
  totals_.peakFlames = std::max(totals_.peakFlames, state.Effects.Flames.Count());
}

void SimGame::CountEvents() {
  const auto& stores = core_.State().Effects;
  // Bombs that went off in this datagram, and whose owner was alive then.
  for (int i = 0; i < bombsBefore_.Count; ++i) {
    const BombRecord& b = bombsBefore_.Records[i];
    bool still = false;
    for (int j = 0; j < stores.Bombs.Count; ++j)
      still |= stores.Bombs.Records[j].Column == b.Column && stores.Bombs.Records[j].Row == b.Row;
    if (!still && !matchStarted_ && lifeBefore_[b.Owner] >= LifeAlive) ++totals_.ownExplosions[b.Owner];
  }
  // Bombs dropped in this datagram.
  for (int j = 0; j < stores.Bombs.Count && !matchStarted_; ++j) {
    const BombRecord& b = stores.Bombs.Records[j];
    bool known = false;
    for (int i = 0; i < bombsBefore_.Count; ++i)
      known |= bombsBefore_.Records[i].Column == b.Column && bombsBefore_.Records[i].Row == b.Row;
    if (!known && b.Owner < SlotCount) ++totals_.drops[b.Owner];
  }

  // Deaths, kills and wins, for the figures.
  int takingPart = 0;
  bool timeUp = false;
  for (int i = 0; i < SlotCount; ++i) takingPart += core_.State().Connected(i) && core_.State().Slots[i].LifeCounter > 4;
  for (int i = 0; i < SlotCount; ++i) {
    std::int32_t before = lifeBefore_[i], after = core_.State().Slots[i].LifeCounter;
    if (before >= LifeAlive && after == 4) {
      ++totals_.deaths[i];
      CellPos cell = CellOfPosition(core_.State().Slots[i].X, core_.State().Slots[i].Y);
      int killer = core_.State().Cell(cell.column, cell.row);
      if (killer == i) ++totals_.suicides[i];
      else if (killer >= 0 && killer < SlotCount) ++totals_.kills[killer];
    }
    if (before >= LifeAlive && after == 47) {
      if (takingPart == 1) ++totals_.wins[i];
      else timeUp = true;
    }
  }
  totals_.timeUps += timeUp;
}

}  // namespace bg::testing
