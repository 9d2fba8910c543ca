// A recorded match: what the server sent to all of its players, and one
// StatusReply per effect tick, each with its time since the match began.
//
// File layout (every number little-endian):
//   0   "BGRM"                       magic
//   4   version                      RecordingVersion
//   5   date                         8 bytes, seconds since 1970 (UTC)
//   13  match time                   4 bytes, the server's setting in ms
//   17  length                       4 bytes, ms from first to last entry;
//                                    Unfinished until the match is closed
//   21  winner                       slot 0..4, or NoWinner
//   22  theme                        1 length byte (<= 23), 23 bytes
//   46  players, 5 x 11 bytes        name length (<= 9), 9 name bytes, final score
//   101 packing                      PackedRaw: the entries follow as they are;
//                                    PackedDeflate: a zlib stream of them
//   102 entries, to the end of the file:
//       time step                    varint (7 bits a byte, low first), ms
//                                    since the entry before (or the start)
//       kind                         EntryShared or EntryStatus
//       EntryShared:  n (1..48), then the datagram's n bytes
//       EntryStatus:  6 mask bytes (bit i of byte i/8: byte i of the reply
//                     changed since the status entry before), then the
//                     changed bytes in order. The first is against a reply
//                     of zeros.
// The server writes the header first with the length Unfinished and the
// entries raw as they come, so a file cut short still reads as far as it
// goes; when the match closes it writes the header again and then replaces
// the file with its packed form (about a quarter of the size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/protocol.h"

namespace bg {

inline constexpr std::uint8_t RecordingVersion = 1;
inline constexpr std::size_t RecordingHeaderSize = 102;
inline constexpr std::uint32_t Unfinished = 0xffffffffu;
inline constexpr std::uint8_t NoWinner = 5;
inline constexpr std::size_t MaxThemeName = 23;
inline constexpr std::uint8_t EntryShared = 1;
inline constexpr std::uint8_t EntryStatus = 2;
inline constexpr std::uint8_t PackedRaw = 0;
inline constexpr std::uint8_t PackedDeflate = 1;
// No recording unpacks to more than this (ten minutes take well under 1 MB).
inline constexpr std::size_t MaxUnpackedRecording = 16 << 20;
// Where the fields that change at closing time begin: length, winner.
inline constexpr std::size_t RecordingResultOffset = 17;
// The file name ending of a recording.
inline constexpr const char* RecordingSuffix = ".bgrec";

struct RecordingHeader {
  std::int64_t Date = 0;
  std::uint32_t MatchTime = 0;
  std::uint32_t Length = Unfinished;
  std::uint8_t Winner = NoWinner;
  std::string Theme;
  std::string Names[SlotCount];
  std::int8_t Scores[SlotCount] = {};
  std::uint8_t Packing = PackedRaw;
};

struct RecordingEntry {
  std::uint32_t Time = 0;  // ms since the match began
  std::uint8_t Kind = EntryShared;
  std::vector<std::uint8_t> Bytes;  // the datagram as it went out; a StatusReply whole
};

struct Recording {
  RecordingHeader Header;
  std::vector<RecordingEntry> Entries;
};

enum class RecordingError {
  None,
  Foreign,    // not a recording at all
  Newer,      // a recording of a later format version
  Truncated,  // cut short inside the header or an entry
  Damaged,    // a field no writer of this format produces
};

// The one-line reason for an error, without a line break.
std::string RecordingErrorText(RecordingError error);

// Reads a whole file's bytes. Pure: no file, no allocation beyond `out`.
RecordingError ReadRecording(const std::uint8_t* data, std::size_t len, Recording& out);
// Only the header: enough for a list of recordings.
RecordingError ReadRecordingHeader(const std::uint8_t* data, std::size_t len, RecordingHeader& out);

// The header's bytes.
std::vector<std::uint8_t> EncodeRecordingHeader(const RecordingHeader& header);
// A raw recording's packed form; the raw bytes themselves when they do not
// read as a raw recording or cannot be packed.
std::vector<std::uint8_t> PackRecording(const std::vector<std::uint8_t>& raw);

// Numbers in a recording are little-endian.
inline void Put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Entries as the server's thread hands them on, before any encoding: the
// time (4 bytes, little-endian), the kind, then for EntryShared a length
// byte and the datagram, for EntryStatus the reply's 45 bytes. Encoding
// them is left to the thread that writes the file.
// Each writes one at `out` and returns its length; out needs RawEntryRoom.
inline constexpr std::size_t RawEntryRoom = 6 + MaxDatagram;
inline constexpr std::size_t RawStatusAt = 5;  // where the reply stands in a status entry
std::size_t PutRawShared(std::uint8_t* out, std::uint32_t time, const std::uint8_t* data,
                         std::size_t len);
// Inline: the server keeps a status every tick.
inline std::size_t PutRawStatus(std::uint8_t* out, std::uint32_t time, const std::uint8_t* reply) {
  Put32(out, time);
  out[4] = EntryStatus;
  std::memcpy(out + RawStatusAt, reply, StatusReplySize);
  return RawStatusAt + StatusReplySize;
}
class RecordingEncoder;
// Encodes raw entries (as above) onto `out`; stops at a malformed one.
void EncodeRawEntries(RecordingEncoder& encoder, const std::uint8_t* raw, std::size_t len,
                      std::vector<std::uint8_t>& out);

// Turns entries into the file's bytes, one entry at a time.
class RecordingEncoder {
 public:
  // Appends one entry at `time` ms since the match began (never earlier
  // than the entry before) to `out`.
  void Shared(std::uint32_t time, const std::uint8_t* data, std::size_t len,
              std::vector<std::uint8_t>& out);
  void Status(std::uint32_t time, const std::uint8_t* reply, std::vector<std::uint8_t>& out);

 private:
  void Step(std::uint32_t time, std::vector<std::uint8_t>& out);
  std::uint32_t last_ = 0;
  std::uint8_t status_[StatusReplySize] = {};
};

}  // namespace bg
