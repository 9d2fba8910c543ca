// The wire between blastgridserver and blastgridclient.
//
// Every datagram is at most 48 bytes and every field is one byte. There is no
// header, no sequence number and no acknowledgement: each datagram stands by
// itself and a lost one is simply gone.
//
// Client to server
//   InputDatagram   command, slot                      2 bytes
//   JoinRequest     4, 5, n, name[n]                   3 + n bytes (n <= 8 sent, <= 9 kept)
//   ChatDatagram    8, slot, n, text[n]                3 + n bytes
//
// Server to client
//   JoinReply       4, slot (or SlotRefused)           2 bytes
//   RecordDatagram  record, record, ..., RecEnd
//
// Records (type byte first)
//   RecEnd    5                                         1
//   RecPlayer 6, slot, x, y, frame                      5
//   RecTile   7, column, row, tile                      4
//   RecText   8, slot, n, text[n]                       3 + n
//   RecScore  9, slot, score (signed)          slot 0..4: 3
//             9, 5, minutes, seconds           slot 5:    4
//   RecSound  10, sound                                 2
//   RecMusic  11                                        1
//   RecRange  12, range                                 2
//
// StatusReply (45 bytes): 9,5,min,sec, then for i = 0..4: 9,i,score, 6,i,x,y,frame,
// then RecEnd.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace bg {

inline constexpr std::size_t MaxDatagram = 48;
inline constexpr int DefaultServerPort = 1033;
inline constexpr int DefaultClientPort = 1034;
// A game the launcher hosts takes spectators this far above its own port.
inline constexpr int SpectatorPortOffset = 10;
inline constexpr int SlotCount = 5;
// Announced on the LAN beside each game; to be raised whenever the wire changes.
inline constexpr int ProtocolVersion = 1;

// Commands (byte 0 of a client datagram).
inline constexpr std::uint8_t CmdDown = 0;
inline constexpr std::uint8_t CmdRight = 1;
inline constexpr std::uint8_t CmdUp = 2;
inline constexpr std::uint8_t CmdLeft = 3;
inline constexpr std::uint8_t CmdQuit = 4;
inline constexpr std::uint8_t CmdIdle = 5;
inline constexpr std::uint8_t CmdChat = 8;
inline constexpr std::uint8_t BombBit = 0x10;

// Record types.
inline constexpr std::uint8_t RecEnd = 5;
inline constexpr std::uint8_t RecPlayer = 6;
inline constexpr std::uint8_t RecTile = 7;
inline constexpr std::uint8_t RecText = 8;
inline constexpr std::uint8_t RecScore = 9;
inline constexpr std::uint8_t RecSound = 10;
inline constexpr std::uint8_t RecMusic = 11;
inline constexpr std::uint8_t RecRange = 12;

// Special slot values: 5 is "no slot yet" in a JoinRequest, "everyone" in a
// RecText and "the match clock" in a RecScore.
inline constexpr std::uint8_t SlotNone = 5;
inline constexpr std::uint8_t SlotEveryone = 5;
inline constexpr std::uint8_t SlotClock = 5;
inline constexpr std::uint8_t SlotRefused = 6;

// A RecPlayer record with this y shows no figure for its slot.
inline constexpr std::uint8_t HiddenY = 255;

inline constexpr std::size_t StatusReplySize = 45;
inline constexpr std::size_t MaxClientName = 8;  // the client sends at most this many
inline constexpr std::size_t MaxServerName = 9;  // the server keeps at most this many

// Sound numbers of RecSound.
inline constexpr std::uint8_t SoundExplosion = 0;
inline constexpr std::uint8_t SoundKilled = 1;
inline constexpr std::uint8_t SoundPickup = 2;
inline constexpr std::uint8_t SoundMatchStart = 3;

// The records of fixed length, each built by one function. Fields are the
// wire's bytes; a signed score goes out as its two's-complement byte.
using TileRecord = std::array<std::uint8_t, 4>;
using FigureRecord = std::array<std::uint8_t, 5>;
using SoundRecord = std::array<std::uint8_t, 2>;
using MusicRecord = std::array<std::uint8_t, 1>;
using RangeRecord = std::array<std::uint8_t, 2>;
using ScoreRecord = std::array<std::uint8_t, 3>;
using ClockRecord = std::array<std::uint8_t, 4>;

constexpr TileRecord BuildTileRecord(int column, int row, std::uint8_t tile) {
  return {RecTile, static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row), tile};
}
constexpr FigureRecord BuildFigureRecord(int slot, std::int32_t x, std::int32_t y,
                                         std::uint8_t frame) {
  return {RecPlayer, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(x),
          static_cast<std::uint8_t>(y), frame};
}
constexpr SoundRecord BuildSoundRecord(std::uint8_t sound) { return {RecSound, sound}; }
constexpr MusicRecord BuildMusicRecord() { return {RecMusic}; }
constexpr RangeRecord BuildRangeRecord(int range) {
  return {RecRange, static_cast<std::uint8_t>(range)};
}
constexpr ScoreRecord BuildScoreRecord(int slot, std::int8_t score) {
  return {RecScore, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(score)};
}
constexpr ClockRecord BuildClockRecord(std::uint8_t minutes, std::uint8_t seconds) {
  return {RecScore, SlotClock, minutes, seconds};
}

// Builds record datagrams in one 48-byte buffer. After every append a RecEnd
// stands at the write offset (not counted), so Data()/Size() is always a
// complete datagram; the next append overwrites that RecEnd.
class RecordWriter {
 public:
  RecordWriter() { Reset(); }

  void Reset() {
    offset_ = 0;
    buffer_[0] = RecEnd;
  }
  // True when a record group of len bytes fits together with its RecEnd.
  bool Fits(std::size_t len) const { return offset_ + len + 1 <= MaxDatagram; }
  // The room check of the record streams: the datagram so far must be sent
  // when offset + margin exceeds the limit.
  bool NeedsFlush(std::size_t margin) const { return offset_ + margin > MaxDatagram; }
  // Appends when the record fits with its RecEnd; otherwise writes nothing
  // and returns false, so the caller sends what it has and tries again.
  bool Append(const std::uint8_t* record, std::size_t len);
  bool Append(std::initializer_list<std::uint8_t> record);
  // Appends records that must travel in one datagram, all or none.
  template <std::size_t... N>
  bool AppendGroup(const std::array<std::uint8_t, N>&... records) {
    std::uint8_t group[(N + ... + 0)];
    std::size_t k = 0;
    ((std::memcpy(group + k, records.data(), N), k += N), ...);
    return Append(group, k);
  }

  bool Empty() const { return offset_ == 0; }
  std::size_t Offset() const { return offset_; }
  std::size_t Size() const { return offset_ + 1; }
  const std::uint8_t* Data() const { return buffer_; }

 private:
  std::uint8_t buffer_[MaxDatagram];
  std::size_t offset_ = 0;
};

// Length of the record starting at data[0], judged from its type byte and,
// where needed, its fields; 0 when data[0] does not begin a record or the
// record's length cannot be known from the bytes available. RecEnd is 1.
std::size_t RecordLength(const std::uint8_t* data, std::size_t available);

enum class ReadResult {
  Done,       // met RecEnd
  BadType,    // a type byte outside 5..12 where a record begins
  Truncated,  // the datagram ended before a RecEnd, or inside a record
};

// Walks a received record datagram from byte 0 and calls handler(record, len)
// for every record before RecEnd (RecEnd itself is not handed over). Never
// reads past the bytes received; a record that would run past them is not
// handed over and the walk ends as Truncated.
template <class Handler>
ReadResult ReadRecords(const std::uint8_t* data, std::size_t len, Handler&& handler) {
  if (len > MaxDatagram) len = MaxDatagram;
  std::size_t pos = 0;
  while (pos < len) {
    std::uint8_t type = data[pos];
    if (type == RecEnd) return ReadResult::Done;
    if (type < RecEnd || type > RecRange) return ReadResult::BadType;
    std::size_t n = RecordLength(data + pos, len - pos);
    if (n == 0) return ReadResult::Truncated;
    handler(data + pos, n);
    pos += n;
  }
  return ReadResult::Truncated;
}

// Fixed-form datagrams. Builders return the number of bytes written into out
// (which must hold MaxDatagram bytes); parsers return false for a datagram
// that is not of that form.
std::size_t BuildInputDatagram(std::uint8_t* out, std::uint8_t command, std::uint8_t slot);
std::size_t BuildJoinRequest(std::uint8_t* out, std::string_view name);
std::size_t BuildChatDatagram(std::uint8_t* out, std::uint8_t slot, std::string_view text);
std::size_t BuildJoinReply(std::uint8_t* out, std::uint8_t slot);

// A RecText record: RecText, slot, n, then the parts one after the other,
// cut so the record is at most `room` bytes. Returns the record's length.
std::size_t BuildTextRecord(std::uint8_t* out, std::size_t room, std::uint8_t slot,
                            std::initializer_list<std::string_view> parts);

// What a StatusReply shows: the match clock, then each slot's score and its
// figure record (RecPlayer, slot, x, y, frame).
struct StatusView {
  std::uint8_t Minutes = 0;
  std::uint8_t Seconds = 0;
  std::int8_t Scores[SlotCount] = {};
  std::uint8_t Figures[SlotCount][5] = {};
};

// The 45-byte StatusReply of `view`; returns StatusReplySize.
std::size_t BuildStatusReply(std::uint8_t* out, const StatusView& view);

struct InputDatagram {
  std::uint8_t Command = 0;
  std::uint8_t Slot = 0;
};
struct JoinRequest {
  std::string_view Name;  // points into the received bytes; at most 9 bytes
};
struct ChatDatagram {
  std::uint8_t Slot = 0;
  std::string_view Text;  // points into the received bytes
};

bool ParseInputDatagram(const std::uint8_t* data, std::size_t len, InputDatagram& out);
// A JoinRequest whose length byte promises more bytes than arrived is not
// one; a name longer than 9 bytes is cut to 9.
bool ParseJoinRequest(const std::uint8_t* data, std::size_t len, JoinRequest& out);
// A ChatDatagram whose length byte promises more bytes than arrived is not one.
bool ParseChatDatagram(const std::uint8_t* data, std::size_t len, ChatDatagram& out);
// The slot of a JoinReply: 0..4 accepted, anything else a refusal. False when
// fewer than 2 bytes arrived.
bool ParseJoinReply(const std::uint8_t* data, std::size_t len, std::uint8_t& slot);

}  // namespace bg
