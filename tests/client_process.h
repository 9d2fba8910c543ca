// Helpers for the tests that run the real programs: child processes with a
// bounded wait, free UDP ports, a loopback UDP peer, and the data files the
// client needs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bgtest {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The client's data files, made by the asset tool into the game directory.
inline bool GameDataPresent() {
  for (const char* name : {"Blastgrid.bmp", "Arial_10.bmp", "Blastgrid0.wav", "Blastgrid1.wav", "Blastgrid2.wav",
                           "Blastgrid3.wav"})
    if (!std::filesystem::exists(std::filesystem::path(BG_GAME_DIR) / name)) return false;
  return true;
}

// A process started with its own environment additions, working directory
// and output file. The destructor kills what is still running.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& cwd, std::vector<std::string> env,
        const std::string& output = "/dev/null") {
    // In sanitizer builds the exit status must not carry SDL's own leaks.
    bool ownLeakOptions = false;
    for (const std::string& e : env) ownLeakOptions |= e.rfind("LSAN_OPTIONS=", 0) == 0;
    if (!ownLeakOptions) env.push_back("LSAN_OPTIONS=suppressions=" BG_SOURCE_DIR "/tests/lsan_sdl.supp");
    // The player's own settings file stays out of the tests unless a test gives one.
    bool ownSettings = false;
    for (const std::string& e : env) ownSettings |= e.rfind("XDG_CONFIG_HOME=", 0) == 0;
    if (!ownSettings) env.push_back("XDG_CONFIG_HOME=" BG_TEST_TMP "/no-settings");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The additions replace inherited variables of the same name.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const std::string& add : env) replaced |= entry.substr(0, entry.find('=') + 1) == add.substr(0, add.find('=') + 1);
      if (!replaced) environment.push_back(entry);
    }
    for (const std::string& e : env) environment.push_back(e);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
  }
  ~Child() {
    if (Running()) {
      kill(pid_, SIGKILL);
      Wait(5000);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) Finish(status);
    return !exited_;
  }
  // The exit status as the shell sees it (0..255, or 128 + signal); -1 when
  // the process is still running after timeoutMs.
  int Wait(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return exited_ ? status_ : -1;
  }
  void Signal(int signal) {
    if (Running()) kill(pid_, signal);
  }

 private:
  void Finish(int status) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// A UDP port that was free a moment ago.
inline std::uint16_t FreePort() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A UDP socket on 127.0.0.1 that plays a server or a second client.
class Peer {
 public:
  explicit Peer(std::uint16_t port = 0) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    address_ = a;
  }
  ~Peer() { close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  std::uint16_t Port() const { return ntohs(address_.sin_port); }
  const sockaddr_in& Address() const { return address_; }
  // The next datagram within timeoutMs (empty on time-out) and its source.
  Bytes Receive(int timeoutMs, sockaddr_in* from = nullptr) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) return {};
    std::uint8_t buffer[256];
    sockaddr_in source{};
    socklen_t len = sizeof source;
    ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source), &len);
    if (n < 0) return {};
    if (from) *from = source;
    return Bytes(buffer, buffer + n);
  }
  void Send(const sockaddr_in& to, const Bytes& data) {
    sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_ = -1;
  sockaddr_in address_{};
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits up to timeoutMs until the file holds text.
inline bool WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs a shell command and returns what it printed.
inline std::string RunCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The full path of a program found on PATH, for execve.
inline std::string ProgramPath(const std::string& name) {
  std::string path = RunCommand("command -v " + name);
  return path.substr(0, path.find('\n'));
}

// A fresh directory under the test build's tmp directory.
inline std::string TempDir(const std::string& stem) {
  std::string pattern = std::string(BG_TEST_TMP) + "/" + stem + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string(BG_TEST_TMP);
}

}  // namespace bgtest
