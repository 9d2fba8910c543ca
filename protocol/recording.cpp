/*
 * Reads and writes the recording format laid out in recording.h: a 102-byte header, then entries
 * either raw or as one zlib stream. ReadRecording checks the header and rebuilds a packed body as
 * its raw form, then reads that again. It decodes entry by entry, keeping the running time and the
 * last whole status reply, which each masked status entry patches. RecordingEncoder keeps the
 * mirror state, so a fresh encoder and the reader both start from zero time and a zero reply.
 * EncodeRawEntries feeds the unencoded entries laid out by PutRawShared and PutRawStatus through
 * an encoder.
 */
#include "protocol/recording.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace bg {

namespace {

constexpr std::uint8_t Magic[4] = {'B', 'G', 'R', 'M'};
// One bit per reply byte, rounded up: the 45-byte reply takes 6 mask bytes.
constexpr std::size_t StatusMaskBytes = (StatusReplySize + 7) / 8;
constexpr std::size_t NameField = 1 + MaxServerName + 1;  // length, name, score
// The theme field ends here, 23 + 23; five 11-byte player fields then end at 101, where
// PackingOffset stands.
constexpr std::size_t PlayersOffset = 46;
constexpr int MaxVarintBytes = 5;
constexpr std::size_t PackingOffset = 101;

// Inflates a zlib stream into out, at most MaxUnpackedRecording bytes.
RecordingError Unpack(const std::uint8_t* data, std::size_t len, std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return RecordingError::Damaged;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(len);
  std::uint8_t chunk[16384];
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    r = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    // out already holds the caller's header, so the cap counts it too; going over it is reported
    // as damage.
    if (out.size() > MaxUnpackedRecording) r = Z_DATA_ERROR;
  }
  const bool ended = r == Z_STREAM_END;
  // Z_BUF_ERROR means inflate needed input the stream no longer had, as with an empty body: the
  // file was cut short.
  const bool cut = r == Z_BUF_ERROR;
  const std::size_t trailing = z.avail_in;
  inflateEnd(&z);
  // Bytes after the stream's end belong to no entry, so a finished stream with a tail is damage.
  if (ended) return trailing == 0 ? RecordingError::None : RecordingError::Damaged;
  return cut ? RecordingError::Truncated : RecordingError::Damaged;
}

std::uint32_t Get32(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return v;
}

// A datagram the server could have sent to everyone: records up to a RecEnd
// that stands on its last byte.
bool WellFormed(const std::uint8_t* data, std::size_t len) {
  std::size_t used = 0;
  const ReadResult r =
      ReadRecords(data, len, [&](const std::uint8_t*, std::size_t n) { used += n; });
  // The records must fill every byte but the last: a 10-byte datagram needs records covering 9.
  return r == ReadResult::Done && used + 1 == len;
}

// The 45-byte StatusReply's fixed bytes: the clock form, each slot's score
// and figure records in slot order, the RecEnd.
bool StatusShape(const std::uint8_t* r) {
  if (r[0] != RecScore || r[1] != SlotClock || r[StatusReplySize - 1] != RecEnd) return false;
  for (int i = 0; i < SlotCount; ++i) {
    // Slot i's records begin at byte 4 + 8i, so the last slot, at 36, ends at 43 and leaves byte
    // 44 for RecEnd.
    const std::uint8_t* s = r + 4 + 8 * i;
    if (s[0] != RecScore || s[1] != i || s[3] != RecPlayer || s[4] != i) return false;
  }
  return true;
}

}  // namespace

std::string RecordingErrorText(RecordingError error) {
  switch (error) {
    case RecordingError::None: return "no error";
    case RecordingError::Foreign: return "not a blastgrid recording";
    case RecordingError::Newer:
      return "recorded in a newer format (this program reads version " +
             std::to_string(RecordingVersion) + ")";
    case RecordingError::Truncated: return "recording is cut short";
    case RecordingError::Damaged: return "recording is damaged";
  }
  return "recording is damaged";
}

std::vector<std::uint8_t> EncodeRecordingHeader(const RecordingHeader& h) {
  // Zero-filled, so the unused ends of the theme and of each name are zeros; longer texts are cut
  // to their field, not refused.
  std::vector<std::uint8_t> out(RecordingHeaderSize, 0);
  std::memcpy(out.data(), Magic, sizeof Magic);
  out[4] = RecordingVersion;
  const auto date = static_cast<std::uint64_t>(h.Date);
  Put32(&out[5], static_cast<std::uint32_t>(date));
  Put32(&out[9], static_cast<std::uint32_t>(date >> 32));
  Put32(&out[13], h.MatchTime);
  Put32(&out[17], h.Length);
  out[21] = h.Winner;
  const std::size_t t = std::min(h.Theme.size(), MaxThemeName);
  out[22] = static_cast<std::uint8_t>(t);
  std::memcpy(&out[23], h.Theme.data(), t);
  for (int i = 0; i < SlotCount; ++i) {
    std::uint8_t* p = &out[PlayersOffset + NameField * i];
    const std::size_t n = std::min(h.Names[i].size(), MaxServerName);
    p[0] = static_cast<std::uint8_t>(n);
    std::copy_n(h.Names[i].data(), n, p + 1);
    p[1 + MaxServerName] = static_cast<std::uint8_t>(h.Scores[i]);
  }
  out[PackingOffset] = h.Packing;
  return out;
}

RecordingError ReadRecordingHeader(const std::uint8_t* data, std::size_t len, RecordingHeader& h) {
  // Under 5 bytes the version cannot be seen: a prefix of the magic, like "BG", reads as cut
  // short, while "XY" or no bytes at all read as foreign.
  if (len < 5)
    return len > 0 && std::memcmp(data, Magic, len < 4 ? len : 4) == 0 ? RecordingError::Truncated
                                                                       : RecordingError::Foreign;
  if (std::memcmp(data, Magic, sizeof Magic) != 0) return RecordingError::Foreign;
  // Judged before the length, so a newer file reports Newer even when shorter than this header; an
  // older version is damage.
  if (data[4] > RecordingVersion) return RecordingError::Newer;
  if (data[4] != RecordingVersion) return RecordingError::Damaged;
  if (len < RecordingHeaderSize) return RecordingError::Truncated;
  h = RecordingHeader{};
  h.Date = static_cast<std::int64_t>(static_cast<std::uint64_t>(Get32(data + 5)) |
                                     static_cast<std::uint64_t>(Get32(data + 9)) << 32);
  h.MatchTime = Get32(data + 13);
  h.Length = Get32(data + 17);
  h.Winner = data[21];
  if (h.Winner > NoWinner || data[22] > MaxThemeName) return RecordingError::Damaged;
  h.Theme.assign(reinterpret_cast<const char*>(data + 23), data[22]);
  for (int i = 0; i < SlotCount; ++i) {
    const std::uint8_t* p = data + PlayersOffset + NameField * i;
    if (p[0] > MaxServerName) return RecordingError::Damaged;
    h.Names[i].assign(reinterpret_cast<const char*>(p + 1), p[0]);
    h.Scores[i] = static_cast<std::int8_t>(p[1 + MaxServerName]);
  }
  h.Packing = data[PackingOffset];
  if (h.Packing != PackedRaw && h.Packing != PackedDeflate) return RecordingError::Damaged;
  return RecordingError::None;
}

std::vector<std::uint8_t> PackRecording(const std::vector<std::uint8_t>& raw) {
  RecordingHeader h;
  // Only a raw recording with a valid header is packed; a packed file comes back as it is, and the
  // entries are not checked.
  if (ReadRecordingHeader(raw.data(), raw.size(), h) != RecordingError::None ||
      h.Packing != PackedRaw)
    return raw;
  std::vector<std::uint8_t> out(raw.begin(), raw.begin() + RecordingHeaderSize);
  out[PackingOffset] = PackedDeflate;
  uLongf size = compressBound(static_cast<uLong>(raw.size() - RecordingHeaderSize));
  out.resize(RecordingHeaderSize + size);
  if (compress2(out.data() + RecordingHeaderSize, &size, raw.data() + RecordingHeaderSize,
                static_cast<uLong>(raw.size() - RecordingHeaderSize), Z_BEST_COMPRESSION) != Z_OK)
    return raw;
  out.resize(RecordingHeaderSize + size);
  return out;
}

RecordingError ReadRecording(const std::uint8_t* data, std::size_t len, Recording& out) {
  out = Recording{};
  if (RecordingError e = ReadRecordingHeader(data, len, out.Header); e != RecordingError::None)
    return e;
  if (out.Header.Packing == PackedDeflate) {
    // A packed file is rebuilt as its raw form and read again through the same path; Packing is
    // then set back so the caller sees the file's own form.
    std::vector<std::uint8_t> raw(data, data + RecordingHeaderSize);
    raw[PackingOffset] = PackedRaw;
    const RecordingError e = Unpack(data + RecordingHeaderSize, len - RecordingHeaderSize, raw);
    if (e != RecordingError::None) return e;
    const RecordingError inner = ReadRecording(raw.data(), raw.size(), out);
    out.Header.Packing = PackedDeflate;
    return inner;
  }
  // Carried across entries: each status entry patches the reply before it, and the first patches a
  // reply of zeros, as a new encoder starts.
  std::uint8_t status[StatusReplySize] = {};
  std::uint32_t time = 0;
  std::size_t pos = RecordingHeaderSize;
  while (pos < len) {
    // The time step.
    std::uint32_t step = 0;
    // Low 7 bits first, high bit set while more follow: 0x96 0x01 reads as 22 + 128 = 150.
    for (int shift = 0;; shift += 7) {
      if (pos >= len) return RecordingError::Truncated;
      if (shift / 7 >= MaxVarintBytes) return RecordingError::Damaged;
      const std::uint8_t b = data[pos++];
      step |= static_cast<std::uint32_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) break;
    }
    // Written as a subtraction so it cannot wrap: the time stays below Unfinished, so at
    // 0xFFFFFFF0 a step of 0x0E is the most allowed.
    if (step > Unfinished - 1 - time) return RecordingError::Damaged;
    time += step;
    if (pos >= len) return RecordingError::Truncated;
    RecordingEntry entry;
    entry.Time = time;
    entry.Kind = data[pos++];
    if (entry.Kind == EntryShared) {
      if (pos >= len) return RecordingError::Truncated;
      const std::size_t n = data[pos++];
      if (n == 0 || n > MaxDatagram) return RecordingError::Damaged;
      if (len - pos < n) return RecordingError::Truncated;
      if (!WellFormed(data + pos, n)) return RecordingError::Damaged;
      entry.Bytes.assign(data + pos, data + pos + n);
      pos += n;
    } else if (entry.Kind == EntryStatus) {
      if (len - pos < StatusMaskBytes) return RecordingError::Truncated;
      const std::uint8_t* mask = data + pos;
      pos += StatusMaskBytes;
      // Bits past the reply's end must be clear: 45 % 8 = 5, so bits 5..7 of the sixth mask byte.
      if (mask[StatusMaskBytes - 1] >> (StatusReplySize % 8) != 0) return RecordingError::Damaged;
      for (std::size_t i = 0; i < StatusReplySize; ++i) {
        if ((mask[i / 8] >> (i % 8) & 1) == 0) continue;
        if (pos >= len) return RecordingError::Truncated;
        status[i] = data[pos++];
      }
      // Checked on the patched whole, so the first status entry must supply every fixed byte
      // itself.
      if (!StatusShape(status)) return RecordingError::Damaged;
      entry.Bytes.assign(status, status + StatusReplySize);
    } else {
      return RecordingError::Damaged;
    }
    out.Entries.push_back(std::move(entry));
  }
  return RecordingError::None;
}

std::size_t PutRawShared(std::uint8_t* out, std::uint32_t time, const std::uint8_t* data,
                         std::size_t len) {
  if (len == 0 || len > MaxDatagram) return 0;
  Put32(out, time);
  out[4] = EntryShared;
  out[5] = static_cast<std::uint8_t>(len);
  std::memcpy(out + 6, data, len);
  return 6 + len;
}

void EncodeRawEntries(RecordingEncoder& encoder, const std::uint8_t* raw, std::size_t len,
                      std::vector<std::uint8_t>& out) {
  std::size_t pos = 0;
  // Each raw entry starts with 5 bytes of time and kind; a shorter or malformed tail is left
  // unread.
  while (len - pos >= 5) {
    const std::uint32_t time = Get32(raw + pos);
    const std::uint8_t kind = raw[pos + 4];
    pos += 5;
    if (kind == EntryStatus && len - pos >= StatusReplySize) {
      encoder.Status(time, raw + pos, out);
      pos += StatusReplySize;
    } else if (kind == EntryShared && pos < len && len - pos - 1 >= raw[pos]) {
      encoder.Shared(time, raw + pos + 1, raw[pos], out);
      pos += 1 + raw[pos];
    } else {
      return;
    }
  }
}

void RecordingEncoder::Step(std::uint32_t time, std::vector<std::uint8_t>& out) {
  // A time before the last one becomes a step of 0 and last_ stays put, so written times never go
  // back.
  std::uint32_t step = time >= last_ ? time - last_ : 0;
  last_ += step;
  // do-while so a step of 0 still writes one byte; 300 becomes 0xAC 0x02.
  do {
    const auto low = static_cast<std::uint8_t>(step & 0x7f);
    step >>= 7;
    out.push_back(step ? low | 0x80 : low);
  } while (step);
}

void RecordingEncoder::Shared(std::uint32_t time, const std::uint8_t* data, std::size_t len,
                              std::vector<std::uint8_t>& out) {
  if (len == 0 || len > MaxDatagram) return;
  Step(time, out);
  out.push_back(EntryShared);
  out.push_back(static_cast<std::uint8_t>(len));
  out.insert(out.end(), data, data + len);
}

void RecordingEncoder::Status(std::uint32_t time, const std::uint8_t* reply,
                              std::vector<std::uint8_t>& out) {
  Step(time, out);
  out.push_back(EntryStatus);
  // An index, not a pointer: the pushes below may move out's storage.
  const std::size_t maskAt = out.size();
  out.resize(out.size() + StatusMaskBytes, 0);
  for (std::size_t i = 0; i < StatusReplySize; ++i) {
    // Most of a reply stays as it was: whole words are passed over at once.
    if (i % 8 == 0 && i + 8 <= StatusReplySize && std::memcmp(reply + i, status_ + i, 8) == 0) {
      // With the loop's ++i this lands on the next block; blocks start only at 0..32, so bytes
      // 40..44 are compared one by one.
      i += 7;
      continue;
    }
    if (reply[i] == status_[i]) continue;
    out[maskAt + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    out.push_back(reply[i]);
    // Keeps status_ equal to what the reader will hold after this entry; an unchanged reply still
    // costs the step, the kind and six zero mask bytes.
    status_[i] = reply[i];
  }
}

}  // namespace bg
