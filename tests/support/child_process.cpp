/*
 * Starts and watches programs for tests. Start builds the arguments and environment, forks, and
 * points the child's stdout and stderr at one output file. The parent polls: Running reaps the
 * child with a non-blocking waitpid and caches its status, while ReadLine and WaitForOutput
 * re-read the whole file each time. The helpers that follow start the server on a free port and
 * run shell commands, poll files and make temporary folders.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/udp_peer.h"

namespace bg::testing {
namespace {

// The environment of the child: ours, with the additions replacing what
// they name. In sanitizer builds SDL's own leaks must not decide a child's
// exit status, unless the test chose its own leak options.
std::vector<std::string> ChildEnvironment(std::vector<std::string> additions) {
  // Names are compared with the trailing '=' included, so "LSAN_OPTIONS=" never matches a longer
  // name that only starts the same way.
  auto given = [&](const char* name) {
    for (const std::string& e : additions)
      if (e.rfind(name, 0) == 0) return true;
    return false;
  };
  if (!given("LSAN_OPTIONS="))
    additions.push_back("LSAN_OPTIONS=suppressions=" BG_SOURCE_DIR "/tests/lsan_sdl.supp");
  // Unless the caller set XDG_CONFIG_HOME, the child looks for its config under the test temporary
  // folder.
  if (!given("XDG_CONFIG_HOME="))
    additions.push_back("XDG_CONFIG_HOME=" BG_TEST_TMP "/no-settings");
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // An entry with no '=' gets an empty name, because npos + 1 wraps to 0.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& add : additions) replaced |= add.substr(0, add.find('=') + 1) == name;
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), additions.begin(), additions.end());
  return environment;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workingDir,
                           const std::vector<std::string>& env, const std::string& outputPath) {
  // With an empty argv no process is started.
  if (!argv.empty())
    Start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), workingDir, env,
          outputPath);
}

ChildProcess::~ChildProcess() {
  // Running reaps a child that has already ended; a child still running is killed and then waited
  // for, so it is not left behind.
  if (Running()) {
    ::kill(pid_, SIGKILL);
    Wait(5000);
  }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, const std::vector<std::string>& env,
                         const std::string& outputPath) {
  outputPath_ = outputPath.empty() ? TempDir("child") + "/output" : outputPath;
  // Resetting these lets one object be started again, as StartServer does after a failed try.
  readOffset_ = 0;
  status_ = StillRunning;
  // Everything the child needs is made before the fork: after it, in a
  // process with threads, only async-signal-safe calls are allowed.
  std::vector<std::string> argvStrings = {program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = ChildEnvironment(env);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // O_TRUNC drops output from an earlier run, and O_CLOEXEC keeps this descriptor out of other
  // children; the dup2 copies at 1 and 2 do not inherit that flag, so they survive execve.
  const int out = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    // 126 means chdir failed and 127 means execve failed; Wait reports these as the exit status,
    // while Start itself has already returned true.
    if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  return pid_ > 0;
}

std::string ChildProcess::Output() const { return ReadFile(outputPath_); }

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    // The end is looked at before the output, so a line written just before
    // the end is still read.
    const bool ended = !Running();
    const std::string output = Output();
    // readOffset_ is the byte just after the last line returned. With output "ab\ncd" and offset
    // 0, the call returns "ab" and sets the offset to 3; "cd" stays unread until its newline
    // arrives.
    const std::size_t nl = output.find('\n', readOffset_);
    if (nl != std::string::npos) {
      std::string line = output.substr(readOffset_, nl - readOffset_);
      readOffset_ = nl + 1;
      return line;
    }
    // A final line with no newline is never returned, even after the child ends.
    if (ended || MsUntil(deadline) == 0) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    const bool ended = !Running();
    if (Output().find(text) != std::string::npos) return true;
    if (ended || MsUntil(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int ChildProcess::CountLines(const std::string& text) const {
  std::istringstream in(Output());
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find(text) != std::string::npos;
  return n;
}

bool ChildProcess::Running() {
  // Once the status is cached, waitpid is not called again for this pid.
  if (pid_ <= 0 || status_ != StillRunning) return false;
  int raw = 0;
  if (::waitpid(pid_, &raw, WNOHANG) != pid_) return true;
  // A death by signal is reported as 128 plus the signal number, so SIGKILL (9) gives 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return false;
}

int ChildProcess::Wait(int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  while (Running() && MsUntil(deadline) > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // This last check catches an exit that happens just at the deadline; StillRunning comes back
  // only if the child is really still running.
  Running();
  return status_;
}

void ChildProcess::Signal(int signal) {
  if (Running()) ::kill(pid_, signal);
}

void ChildProcess::Stop() {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  if (Wait(1000) == StillRunning) {
    ::kill(pid_, SIGKILL);
    Wait(5000);
  }
}

std::uint16_t StartServer(ChildProcess& server, const std::vector<std::string>& extra) {
  // FreeUdpPort's port can be taken before the server binds it, so the server is tried up to five
  // times, each time waiting for its "running..." line. If every try fails, the result is 0.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::uint16_t port = FreeUdpPort();
    std::vector<std::string> args = {"-h", "127.0.0.1", "-p", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!server.Start(BG_SERVER_BIN, args)) return 0;
    if (server.WaitForOutput("running...", 5000)) return port;
    server.Stop();  // the port was taken in between: try another
  }
  return 0;
}

std::string StrictLeakOptions() {
  return "LSAN_OPTIONS=suppressions=" BG_SOURCE_DIR
         "/tests/support/lsan_sdl_video.supp:fast_unwind_on_malloc=0";
}

bool GameDataPresent() {
  for (const char* name : {"Blastgrid.bmp", "Arial_10.bmp", "Blastgrid0.wav", "Blastgrid1.wav",
                           "Blastgrid2.wav", "Blastgrid3.wav"})
    if (!std::filesystem::exists(std::filesystem::path(BG_GAME_DIR) / name)) return false;
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file is read before the deadline is checked, so even a zero timeout gets one look.
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    if (MsUntil(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string RunCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ProgramPath(const std::string& name) {
  const std::string path = RunCommand("command -v " + name);
  // Only the first line is kept; a program that is not found gives an empty string.
  return path.substr(0, path.find('\n'));
}

std::string TempDir(const std::string& stem) {
  std::string pattern = std::string(BG_TEST_TMP) + "/" + stem + "-XXXXXX";
  // If mkdtemp fails, the shared test folder itself is returned.
  return ::mkdtemp(pattern.data()) ? pattern : std::string(BG_TEST_TMP);
}

}  // namespace bg::testing
