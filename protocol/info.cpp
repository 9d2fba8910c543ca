/*
 * Encodes and decodes the info query and its reply. A query is always padded to the full datagram
 * size and is parsed only when whole. A reply packs the header, two length-prefixed texts and as
 * many slot names as fit into one datagram, and byte 8 says which slot to ask from next. An asker
 * repeats the query from that slot, and ParseInfoReply merges each reply's names into one
 * GameInfo, changing it only when the whole reply is well formed. PutText and TakeText are the
 * shared length-prefixed writer and reader.
 */
#include "protocol/info.h"

#include <algorithm>
#include <cstring>

namespace bg {

namespace {

constexpr std::size_t QueryHeader = 5;  // type, format, first slot, token
constexpr std::size_t ReplyHeader = 9;  // up to and including the next-slot byte

// n, then the first n bytes of text, when n + 1 bytes fit before room.
bool PutText(std::uint8_t* out, std::size_t& pos, std::size_t room, std::string_view text,
             std::size_t limit) {
  const std::size_t n = std::min(text.size(), limit);
  // Nothing is written when the text would pass room, so the caller can roll back or write an
  // empty length byte itself.
  if (pos + 1 + n > room) return false;
  out[pos++] = static_cast<std::uint8_t>(n);
  std::memcpy(out + pos, text.data(), n);
  pos += n;
  return true;
}

bool TakeText(const std::uint8_t* data, std::size_t len, std::size_t& pos, std::size_t limit,
              std::string& text) {
  if (pos >= len) return false;
  const std::size_t n = data[pos];
  // A length byte above limit is rejected even when the bytes are there, as is one promising more
  // than len holds; pos moves only on success.
  if (n > limit || pos + 1 + n > len) return false;
  text.assign(reinterpret_cast<const char*>(data + pos + 1), n);
  pos += 1 + n;
  return true;
}

}  // namespace

std::size_t BuildInfoQuery(std::uint8_t* out, const InfoQuery& query) {
  std::memset(out, 0, InfoQuerySize);
  out[0] = InfoQueryType;
  out[1] = InfoFormat;
  out[2] = query.FirstSlot;
  // The token goes out big-endian: token 0x1234 gives byte 3 = 0x12 and byte 4 = 0x34.
  out[3] = static_cast<std::uint8_t>(query.Token >> 8);
  out[4] = static_cast<std::uint8_t>(query.Token & 0xff);
  return InfoQuerySize;
}

bool ParseInfoQuery(const std::uint8_t* data, std::size_t len, InfoQuery& out) {
  if (len < InfoQuerySize || data[0] != InfoQueryType || data[1] != InfoFormat ||
      data[2] >= SlotCount)
    return false;
  out.FirstSlot = data[2];
  out.Token = static_cast<std::uint16_t>(data[3] << 8 | data[4]);
  static_assert(QueryHeader <= InfoQuerySize);
  return true;
}

std::size_t BuildInfoReply(std::uint8_t* out, std::size_t room, const InfoQuery& query,
                           const InfoFacts& facts) {
  room = std::min(room, MaxDatagram);
  // Eleven bytes at least: the nine header bytes plus one length byte for each of the two texts.
  if (room < ReplyHeader + 2) return 0;
  int players = 0;
  for (bool c : facts.Connected) players += c ? 1 : 0;
  out[0] = InfoReplyType;
  out[1] = InfoFormat;
  out[2] = static_cast<std::uint8_t>(query.Token >> 8);
  out[3] = static_cast<std::uint8_t>(query.Token & 0xff);
  out[4] = static_cast<std::uint8_t>(ProtocolVersion);
  out[5] = static_cast<std::uint8_t>(players);
  out[6] = facts.Minutes;
  out[7] = facts.Seconds;
  std::size_t pos = ReplyHeader;
  // Both texts always have their length byte, empty when they do not fit.
  if (!PutText(out, pos, room - 1, facts.Theme, MaxInfoText)) out[pos++] = 0;
  if (!PutText(out, pos, room, facts.Version, MaxInfoText)) out[pos++] = 0;
  int next = query.FirstSlot;
  for (; next < SlotCount; ++next) {
    if (!facts.Connected[next]) continue;
    const std::size_t start = pos;
    // A slot needs its number byte and at least a length byte; a name that then does not fit is
    // undone, so next stays on that slot. Example: with a 12-byte theme and version pos is 35, and
    // a 9-byte name brings it to 46 of 48.
    if (pos + 2 > room) break;
    out[pos++] = static_cast<std::uint8_t>(next);
    if (!PutText(out, pos, room, facts.Names[next], MaxServerName)) {
      pos = start;
      break;
    }
  }
  // When the loop runs past every slot, next is SlotCount, telling the asker all names are here.
  out[8] = static_cast<std::uint8_t>(next);
  return pos;
}

bool ParseInfoReply(const std::uint8_t* data, std::size_t len, std::uint16_t& token, int& next,
                    GameInfo& info) {
  len = std::min(len, MaxDatagram);
  // Header checks: at most 5 players, minutes 0..9, seconds 0..59, next at most SlotCount.
  if (len < ReplyHeader + 2 || data[0] != InfoReplyType || data[1] != InfoFormat ||
      data[5] > SlotCount || data[6] > 9 || data[7] > 59 || data[8] > SlotCount)
    return false;
  // Working on a copy leaves info unchanged on any failure below; starting from info keeps the
  // names that earlier replies carried.
  GameInfo read = info;
  read.Protocol = data[4];
  read.Players = data[5];
  read.Minutes = data[6];
  read.Seconds = data[7];
  std::size_t pos = ReplyHeader;
  if (!TakeText(data, len, pos, MaxInfoText, read.Theme) ||
      !TakeText(data, len, pos, MaxInfoText, read.Version))
    return false;
  int lastSlot = -1;
  while (pos < len) {
    const int slot = data[pos++];
    // Slots come in rising order, each once, and all before `next`.
    if (slot >= SlotCount || slot <= lastSlot || slot >= data[8]) return false;
    if (!TakeText(data, len, pos, MaxServerName, read.Names[slot])) return false;
    read.Named[slot] = true;
    lastSlot = slot;
  }
  token = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
  next = data[8];
  info = read;
  return true;
}

}  // namespace bg
