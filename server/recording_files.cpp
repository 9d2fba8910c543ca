/*
 * Keeps match recordings on disk by passing each request from the calling thread to a writer
 * thread through a mutex-guarded job queue. Begin, Append and Finish queue Open, Write and Close
 * jobs. Run takes these jobs in order, and Do opens the file, encodes and writes entries, then at
 * close rewrites the header, packs the file and prunes old ones. Only the writer thread uses
 * file_, path_, raw_, encoder_ and the failure flags.
 */
#include "server/recording_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace bg {

// The writer thread starts here and waits on wake_ until a job or a stop arrives.
RecordingFiles::RecordingFiles(std::string directory, int keep, LineOut console)
    : directory_(std::move(directory)),
      keep_(keep),
      console_(std::move(console)),
      writer_([this] { Run(); }) {}

RecordingFiles::~RecordingFiles() {
  {
    // stop_ is set under the lock so the waiting writer cannot miss it. The join then waits for
    // every queued job, because Run leaves only once the queue is empty.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

std::int64_t RecordingFiles::Date() { return static_cast<std::int64_t>(std::time(nullptr)); }

void RecordingFiles::Begin(const std::vector<std::uint8_t>& header) {
  RecordingHeader h;
  ReadRecordingHeader(header.data(), header.size(), h);
  const auto now = static_cast<std::time_t>(h.Date);
  std::tm utc{};
  // The file name comes from the header's date in UTC, not from the clock at the time of the call.
  gmtime_r(&now, &utc);
  char name[64];
  std::strftime(name, sizeof name, "match-%Y%m%d-%H%M%S", &utc);
  // A sequence number keeps two matches of one second apart.
  char number[8];
  // The number wraps at 1000; the eighth match gets -007.
  std::snprintf(number, sizeof number, "-%03u", sequence_++ % 1000);
  const std::string path = directory_ + "/" + name + number + RecordingSuffix;
  dropping_ = false;
  Push({Job::Open, path, header});
}

void RecordingFiles::Append(const std::uint8_t* data, std::size_t len) {
  if (dropping_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the limit would be passed, every later Append of this match returns at once, so the
    // console line is printed once per match. Open and Close jobs still go through Push, which has
    // no limit.
    if (queued_ + len > MaxQueued) {
      dropping_ = true;
    } else {
      queued_ += len;
      jobs_.push_back({Job::Write, {}, std::vector<std::uint8_t>(data, data + len)});
    }
  }
  if (dropping_) console_("recording: the disk is too slow; the rest of this match is lost.\n");
  wake_.notify_one();
}

void RecordingFiles::Finish(const std::vector<std::uint8_t>& header) {
  Push({Job::Close, {}, header});
}

void RecordingFiles::Push(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_ += job.Bytes.size();
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void RecordingFiles::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) break;  // stopping, and everything is written
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // The count is reduced as soon as the job leaves the queue, before its disk write.
      queued_ -= job.Bytes.size();
    }
    Do(job);
  }
  if (file_ >= 0) ::close(file_);
}

void RecordingFiles::Fail(const std::string& what) {
  // failed_ stops further reports for this file. reported_ keeps silence across files until one
  // closes without failure.
  if (failed_) return;
  failed_ = true;
  if (reported_) return;
  reported_ = true;
  console_("recording: cannot " + what + " " + path_ + ": " + std::strerror(errno) +
           "; play goes on.\n");
}

void RecordingFiles::Do(Job& job) {
  switch (job.What) {
    case Job::Open:
      if (file_ >= 0) ::close(file_);
      path_ = job.Path;
      failed_ = false;
      raw_.clear();
      encoder_ = RecordingEncoder{};
      file_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file_ < 0) {
        Fail("create");
        break;
      }
      Write(job.Bytes);
      break;
    case Job::Write:
      if (file_ < 0) break;
      encoded_.clear();
      EncodeRawEntries(encoder_, job.Bytes.data(), job.Bytes.size(), encoded_);
      Write(encoded_);
      break;
    case Job::Close:
      if (file_ < 0) break;
      // The final header overwrites the opening one in place, starting at offset 0.
      if (::pwrite(file_, job.Bytes.data(), job.Bytes.size(), 0) !=
          static_cast<ssize_t>(job.Bytes.size()))
        Fail("finish");
      ::close(file_);
      file_ = -1;
      if (!failed_) {
        reported_ = false;
        Pack(job.Bytes);
      }
      Prune();
      break;
  }
}

void RecordingFiles::Write(const std::vector<std::uint8_t>& bytes) {
  if (raw_.size() + bytes.size() <= MaxQueued) raw_.insert(raw_.end(), bytes.begin(), bytes.end());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file_, bytes.data() + done, bytes.size() - done);
    // Interrupted writes are retried. A zero return counts as failure, so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail("write");
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// Replaces the closed file with its packed form, through a file beside it
// that is renamed over it only once it is whole.
void RecordingFiles::Pack(const std::vector<std::uint8_t>& header) {
  if (raw_.size() < header.size()) return;
  // The final header is copied over the front so that the packed copy carries it.
  std::copy(header.begin(), header.end(), raw_.begin());
  const std::vector<std::uint8_t> packed = PackRecording(raw_);
  // The unpacked file is kept when packing does not make it smaller.
  if (packed.size() >= raw_.size()) return;
  const std::string part = path_ + ".part";
  const int f = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (f < 0) return;
  const bool whole =
      ::write(f, packed.data(), packed.size()) == static_cast<ssize_t>(packed.size());
  ::close(f);
  // The rename replaces the file in one step. On any failure the unpacked file stays and the
  // partial file is removed.
  if (!whole || ::rename(part.c_str(), path_.c_str()) != 0) ::unlink(part.c_str());
}

// Recordings are named by their date, so the names sort oldest first.
void RecordingFiles::Prune() {
  DIR* dir = ::opendir(directory_.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  const std::string suffix = RecordingSuffix;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind("match-", 0) == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  // With keep 100 and 103 matching names, i runs from 0 to 2, removing the three that sort first.
  for (std::size_t i = 0; i + static_cast<std::size_t>(keep_) < names.size(); ++i)
    ::unlink((directory_ + "/" + names[i]).c_str());
}

}  // namespace bg
