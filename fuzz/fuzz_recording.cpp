// Fuzz target: the recording reader and the watchers' port.
//
// Input layout: byte 0 chooses the form. 0: the rest is a whole file. 1: a
// valid raw header is put in front of the rest, so every input reaches the
// entries. 2: the same, packed (the rest is deflated first), so the unpacker
// and the entries behind it are reached. 3: the rest drives the watchers
// (a live server's, a replay's, and a replay steered by its viewers' keys):
// steps of a selector byte (source 0..5; 6: a datagram sent to all; 7: a
// StatusReply), a length byte (mod 65) and that many bytes.
//
// Checked: an accepted recording holds entries in time order, each a
// well-formed datagram of 1..48 bytes ending in its RecEnd or a StatusReply
// in its fixed layout, and encodes and reads back to the same entries; the
// watchers send nothing longer than 48 bytes, only to a source that has
// asked to join, and never hold more than their cap.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "protocol/recording.h"
#include "protocol/watchers.h"
#include "replay/core.h"

namespace {

using namespace bg;

void CheckRecording(const Recording& r) {
  std::uint32_t last = 0;
  std::vector<std::uint8_t> again = EncodeRecordingHeader(r.Header);
  again[RecordingHeaderSize - 1] = PackedRaw;
  RecordingEncoder encoder;
  for (const RecordingEntry& e : r.Entries) {
    FUZZ_CHECK(e.Time >= last, "entry at %u after %u", e.Time, last);
    last = e.Time;
    FUZZ_CHECK(!e.Bytes.empty() && e.Bytes.size() <= MaxDatagram, "%zu bytes", e.Bytes.size());
    FUZZ_CHECK(e.Bytes.back() == RecEnd, "no RecEnd last");
    if (e.Kind == EntryStatus) {
      FUZZ_CHECK(e.Bytes.size() == StatusReplySize && e.Bytes[0] == RecScore, "status layout");
      encoder.Status(e.Time, e.Bytes.data(), again);
    } else {
      FUZZ_CHECK(e.Kind == EntryShared, "kind %u", e.Kind);
      encoder.Shared(e.Time, e.Bytes.data(), e.Bytes.size(), again);
    }
  }
  Recording back;
  FUZZ_CHECK(ReadRecording(again.data(), again.size(), back) == RecordingError::None,
             "re-encoded recording does not read");
  FUZZ_CHECK(back.Entries.size() == r.Entries.size(), "entries %zu, then %zu", r.Entries.size(),
             back.Entries.size());
  for (std::size_t i = 0; i < r.Entries.size(); ++i)
    FUZZ_CHECK(
        back.Entries[i].Bytes == r.Entries[i].Bytes && back.Entries[i].Time == r.Entries[i].Time,
        "entry %zu differs", i);
}

class CheckedOut final : public DatagramOut {
 public:
  void SendTo(const Endpoint& to, const std::uint8_t*, std::size_t len) override {
    FUZZ_CHECK(len >= 1 && len <= MaxDatagram, "%zu bytes out", len);
    FUZZ_CHECK(to.Port >= 1 && to.Port <= 6 && Asked[to.Port - 1], "to a source that never joined");
  }
  bool Asked[6] = {};
};

void DriveWatchers(const std::uint8_t* data, std::size_t size) {
  bgfuzz::InputReader in(data, size);
  CheckedOut out;
  constexpr int Cap = 3;
  Watchers watchers(out, Cap);
  ReplayWatchers viewers(out, Cap);
  // A replay whose viewers steer it with their keys (-keys), with no match
  // to play: every key reaches the commands.
  ReplaySettings steered;
  steered.ViewerKeys = true;
  steered.MaxViewers = Cap;
  ReplayCore replay({}, out, steered);
  std::uint32_t now = 0;
  while (!in.Done()) {
    const std::uint8_t selector = in.Byte() % 8;
    const std::size_t len = in.Byte() % 65;
    std::uint8_t bytes[64] = {};
    for (std::size_t i = 0; i < len; ++i) bytes[i] = in.Byte();
    now += bytes[0] % 64;
    if (selector < 6) {
      const Endpoint from{0x0100007fu, static_cast<std::uint16_t>(selector + 1)};
      if (len >= 2 && bytes[0] == CmdQuit && bytes[1] == SlotNone) out.Asked[selector] = true;
      watchers.HandleDatagram(bytes, len, from, now);
      viewers.HandleDatagram(bytes, len, from, now);
      replay.HandleDatagram(bytes, len, from, now);
      replay.Advance(now);
      replay.TakeLines();
    } else if (selector == 6) {
      const std::size_t n = len == 0 ? 1 : std::min<std::size_t>(len, MaxDatagram);
      watchers.Shared(bytes, n);
      viewers.Shared(bytes, n);
    } else {
      std::uint8_t reply[StatusReplySize];
      std::memcpy(reply, bytes, sizeof reply);
      watchers.Status(reply, now);
      viewers.PushStatus(reply);
    }
    FUZZ_CHECK(watchers.Count() <= Cap && viewers.Count() <= Cap, "%d, %d watchers",
               watchers.Count(), viewers.Count());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t form = data[0] % 4;
  ++data;
  --size;
  if (form == 3) {
    DriveWatchers(data, size);
    return 0;
  }
  std::vector<std::uint8_t> file;
  if (form == 0) {
    file.assign(data, data + size);
  } else {
    RecordingHeader h;
    h.Names[0] = "fuzz";
    file = EncodeRecordingHeader(h);
    file.insert(file.end(), data, data + size);
    if (form == 2) {
      const std::vector<std::uint8_t> packed = PackRecording(file);
      file = packed;
    }
  }
  Recording r;
  if (ReadRecording(file.data(), file.size(), r) == RecordingError::None) CheckRecording(r);
  return 0;
}
