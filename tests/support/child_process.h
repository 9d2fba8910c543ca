// The real programs as child processes: started with their own working
// directory and environment additions, their standard output and error
// gathered in one file (a file, unlike a pipe, never blocks a chatty child),
// and a bounded wait for their end. Exit statuses read as the shell reads
// them: 0..255, or 128 + the signal that ended the process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bg::testing {

using Clock = std::chrono::steady_clock;

class ChildProcess {
 public:
  static constexpr int StillRunning = -1;

  ChildProcess() = default;
  // Starts argv[0] with the rest of argv at once, as Start does.
  ChildProcess(const std::vector<std::string>& argv, const std::string& workingDir = {},
               const std::vector<std::string>& env = {}, const std::string& outputPath = {});
  ~ChildProcess();  // kills what still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` (a path) with `args` in workingDir (empty: the test's
  // own), with `env` (NAME=value) replacing inherited variables of those
  // names, writing to outputPath (empty: a fresh file under the tests' tmp
  // directory). The player's own settings file stays out of it unless env
  // names XDG_CONFIG_HOME. False when it cannot be started; a program that
  // cannot be run ends at once with status 127.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& workingDir = {}, const std::vector<std::string>& env = {},
             const std::string& outputPath = {});

  // Everything the child has written so far.
  std::string Output() const;
  // The next whole line of output not read yet, without its line break;
  // nullopt when none comes within timeoutMs or the child ended without one.
  std::optional<std::string> ReadLine(int timeoutMs);
  // Waits up to timeoutMs for `text` to appear in the output.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  // The number of output lines that contain `text`.
  int CountLines(const std::string& text) const;

  bool Running();
  // Waits up to timeoutMs for the end; the exit status, or StillRunning.
  int Wait(int timeoutMs);
  void Signal(int signal);
  // SIGTERM, then SIGKILL when the child has not ended within a second.
  void Stop();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = StillRunning;
  std::string outputPath_;
  std::size_t readOffset_ = 0;
};

// Starts the real server on 127.0.0.1 at a free port with the extra options
// and waits for its "running..." line. Returns the port, 0 on failure.
std::uint16_t StartServer(ChildProcess& server, const std::vector<std::string>& extra);

// An LSAN_OPTIONS entry for a child whose exit status answers for every
// leak of ours: only SDL's own surface of the last video mode is looked past
// (tests/support/lsan_sdl_video.supp), not all of SDL as by default.
std::string StrictLeakOptions();

// The client's data files, made by the asset tool into the game directory.
bool GameDataPresent();

std::string ReadFile(const std::string& path);
// Waits up to timeoutMs until the file holds text.
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs);
// Runs a shell command and returns what it printed.
std::string RunCommand(const std::string& command);
bool HaveProgram(const std::string& name);
// The full path of a program found on PATH.
std::string ProgramPath(const std::string& name);
// A fresh directory under the tests' tmp directory.
std::string TempDir(const std::string& stem);

}  // namespace bg::testing
