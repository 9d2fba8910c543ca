/*
 * Builds and parses the fixed-form datagrams, appends records for RecordWriter and sizes records
 * for ReadRecords. Builders write straight into a caller buffer and return the byte count. Parsers
 * check only the length and the bytes that mark the form, and the text views they return point
 * into the received bytes. RecordLength is what lets the reader step from one record to the next.
 */
#include "protocol/protocol.h"

#include <algorithm>
#include <cstring>

namespace bg {

bool RecordWriter::Append(const std::uint8_t* record, std::size_t len) {
  // Fits counts the trailing RecEnd, so the RecEnd written at the new offset stays inside the
  // buffer.
  if (!Fits(len)) return false;
  std::memcpy(buffer_ + offset_, record, len);
  offset_ += len;
  buffer_[offset_] = RecEnd;
  return true;
}

bool RecordWriter::Append(std::initializer_list<std::uint8_t> record) {
  return Append(record.begin(), record.size());
}

std::size_t RecordLength(const std::uint8_t* data, std::size_t available) {
  if (available == 0) return 0;
  std::size_t n = 0;
  switch (data[0]) {
    case RecEnd: n = 1; break;
    case RecPlayer: n = 5; break;
    case RecTile: n = 4; break;
    case RecText:
      // The text length sits in byte 2 and the clock form shows in byte 1, so those bytes must be
      // present first; a RecText with n = 10 needs 13 bytes.
      if (available < 3) return 0;
      n = 3 + std::size_t{data[2]};
      break;
    case RecScore:
      if (available < 2) return 0;
      n = data[1] == SlotClock ? 4 : 3;
      break;
    case RecSound: n = 2; break;
    case RecMusic: n = 1; break;
    case RecRange: n = 2; break;
    default: return 0;
  }
  // A record longer than what remains gives 0, which ReadRecords reports as Truncated.
  return n <= available ? n : 0;
}

std::size_t BuildInputDatagram(std::uint8_t* out, std::uint8_t command, std::uint8_t slot) {
  out[0] = command;
  out[1] = slot;
  return 2;
}

std::size_t BuildJoinRequest(std::uint8_t* out, std::string_view name) {
  // CmdQuit with SlotNone marks a join; a 12-byte name goes out as 8 bytes, 11 bytes in all.
  std::size_t n = std::min(name.size(), MaxClientName);
  out[0] = CmdQuit;
  out[1] = SlotNone;
  out[2] = static_cast<std::uint8_t>(n);
  std::memcpy(out + 3, name.data(), n);
  return 3 + n;
}

std::size_t BuildChatDatagram(std::uint8_t* out, std::uint8_t slot, std::string_view text) {
  // At most 45 bytes of text, so the datagram stays within 48 bytes.
  std::size_t n = std::min(text.size(), MaxDatagram - 3);
  out[0] = CmdChat;
  out[1] = slot;
  out[2] = static_cast<std::uint8_t>(n);
  std::memcpy(out + 3, text.data(), n);
  return 3 + n;
}

std::size_t BuildJoinReply(std::uint8_t* out, std::uint8_t slot) {
  out[0] = CmdQuit;
  out[1] = slot;
  return 2;
}

std::size_t BuildTextRecord(std::uint8_t* out, std::size_t room, std::uint8_t slot,
                            std::initializer_list<std::string_view> parts) {
  if (room < 3) return 0;
  std::size_t k = 3;
  for (std::string_view part : parts) {
    // Each part is cut to the room left, and later parts then add nothing: room 10 with "abc" and
    // "defgh" gives k = 10 and length byte 7. The header is written last, once the length is
    // known.
    const std::size_t n = std::min(part.size(), room - k);
    std::memcpy(out + k, part.data(), n);
    k += n;
  }
  out[0] = RecText;
  out[1] = slot;
  out[2] = static_cast<std::uint8_t>(k - 3);
  return k;
}

std::size_t BuildStatusReply(std::uint8_t* out, const StatusView& view) {
  std::size_t k = 0;
  auto put = [&](const std::uint8_t* record, std::size_t len) {
    std::memcpy(out + k, record, len);
    k += len;
  };
  // 4 clock bytes plus 5 times (3 score + 5 figure bytes) plus RecEnd make the 45 bytes of
  // StatusReplySize; out must hold that many.
  const ClockRecord clock = BuildClockRecord(view.Minutes, view.Seconds);
  put(clock.data(), clock.size());
  for (int i = 0; i < SlotCount; ++i) {
    const ScoreRecord score = BuildScoreRecord(i, view.Scores[i]);
    put(score.data(), score.size());
    put(view.Figures[i], sizeof view.Figures[i]);
  }
  out[k++] = RecEnd;
  return k;
}

bool ParseInputDatagram(const std::uint8_t* data, std::size_t len, InputDatagram& out) {
  // Command and slot are taken as they come and are not checked here.
  if (len < 2) return false;
  out.Command = data[0];
  out.Slot = data[1];
  return true;
}

bool ParseJoinRequest(const std::uint8_t* data, std::size_t len, JoinRequest& out) {
  if (len < 3 || data[0] != CmdQuit || data[1] != SlotNone) return false;
  std::size_t n = data[2];
  // A length byte that overruns the datagram rejects it; a name that is present but longer is cut
  // to MaxServerName, and the view is valid only while data is.
  if (3 + n > len) return false;
  n = std::min(n, MaxServerName);
  out.Name = std::string_view(reinterpret_cast<const char*>(data + 3), n);
  return true;
}

bool ParseChatDatagram(const std::uint8_t* data, std::size_t len, ChatDatagram& out) {
  if (len < 3 || data[0] != CmdChat) return false;
  std::size_t n = data[2];
  if (3 + n > len) return false;
  out.Slot = data[1];
  out.Text = std::string_view(reinterpret_cast<const char*>(data + 3), n);
  return true;
}

bool ParseJoinReply(const std::uint8_t* data, std::size_t len, std::uint8_t& slot) {
  if (len < 2) return false;
  slot = data[1];
  return true;
}

}  // namespace bg
