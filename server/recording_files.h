// The recordings' files: a directory, one file per match, at most `keep` of
// them (the oldest go first). The server's one thread only queues raw
// entries in memory, about once a second; a writer thread of its own
// encodes them and puts them on the disk, so neither the encoding nor a
// slow or full disk can hold up play. The queue is bounded: past its limit
// the rest of the match is dropped with one console line.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/match_recorder.h"

namespace bg {

class RecordingFiles final : public RecordingStore {
 public:
  using LineOut = std::function<void(const std::string&)>;
  static constexpr std::size_t MaxQueued = 4 << 20;  // bytes waiting for the disk

  RecordingFiles(std::string directory, int keep, LineOut console);
  // Writes everything queued, then ends the writer thread.
  ~RecordingFiles() override;

  std::int64_t Date() override;
  void Begin(const std::vector<std::uint8_t>& header) override;
  void Append(const std::uint8_t* raw, std::size_t len) override;
  void Finish(const std::vector<std::uint8_t>& header) override;

 private:
  struct Job {
    enum Kind { Open, Write, Close } What;
    std::string Path;
    std::vector<std::uint8_t> Bytes;
  };
  void Push(Job job);
  void Run();
  void Do(Job& job);
  void Write(const std::vector<std::uint8_t>& bytes);
  void Pack(const std::vector<std::uint8_t>& header);
  void Prune();
  void Fail(const std::string& what);

  const std::string directory_;
  const int keep_;
  LineOut console_;
  unsigned sequence_ = 0;
  bool dropping_ = false;  // the current match passed the queue's limit

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t queued_ = 0;
  bool stop_ = false;
  std::thread writer_;

  // The writer thread's own.
  int file_ = -1;
  std::string path_;
  std::vector<std::uint8_t> raw_;  // the file so far, to be packed at its close
  RecordingEncoder encoder_;
  std::vector<std::uint8_t> encoded_;
  bool failed_ = false;    // this file is given up
  bool reported_ = false;  // one line until a file is written whole again
};

}  // namespace bg
