// The info query: what a game is like (who plays, the time left, the theme,
// the version), asked before joining. A server answers it only with its
// -info option; without it the query is dropped like any datagram that
// names no player.
//
// InfoQuery (asker to server), always InfoQuerySize bytes: the asker pads
// with zeros, and a shorter query gets no answer, so an answer is never
// larger than its question and the server cannot be used to amplify
// traffic aimed at a third party.
//   0      InfoQueryType ('I', a command byte no player sends)
//   1      InfoFormat
//   2      the first slot whose name is wanted (0..4)
//   3, 4   token: any two bytes, echoed, to match an answer to its question
//   5..47  zero
//
// InfoReply (server to asker), at most as long as the query:
//   0      InfoReplyType ('i')
//   1      InfoFormat
//   2, 3   the token
//   4      ProtocolVersion
//   5      players connected, 0..5
//   6, 7   minutes and seconds left in the match, as the clock record shows
//   8      the slot to ask from for the names not in this answer; SlotCount
//          when every connected player's name is here
//   9      n, then n bytes: the theme (at most MaxInfoText)
//          n, then n bytes: the server's version (at most MaxInfoText)
//          then for each connected slot from the asked one on, while it
//          fits: slot, n, then n bytes of the player's name
//
// Names, theme and version are anyone's bytes: show them filtered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/protocol.h"

namespace bg {

inline constexpr std::uint8_t InfoQueryType = 'I';
inline constexpr std::uint8_t InfoReplyType = 'i';
inline constexpr std::uint8_t InfoFormat = 1;
inline constexpr std::size_t InfoQuerySize = MaxDatagram;
inline constexpr std::size_t MaxInfoText = 12;

// What an answer says, gathered from one or more InfoReplies.
struct GameInfo {
  std::uint8_t Protocol = 0;
  int Players = 0;
  std::uint8_t Minutes = 0, Seconds = 0;
  std::string Theme;
  std::string Version;
  // Names[i] is slot i's name; Named[i] whether an answer has carried it.
  std::string Names[SlotCount];
  bool Named[SlotCount] = {};
};

struct InfoQuery {
  std::uint8_t FirstSlot = 0;
  std::uint16_t Token = 0;
};

// The padded query; returns InfoQuerySize.
std::size_t BuildInfoQuery(std::uint8_t* out, const InfoQuery& query);
// False for anything that is not a whole query of our format.
bool ParseInfoQuery(const std::uint8_t* data, std::size_t len, InfoQuery& out);

// What a server tells about itself; the names are slot by slot, empty for a
// free slot (Connected says which are taken).
struct InfoFacts {
  bool Connected[SlotCount] = {};
  std::string_view Names[SlotCount];
  std::uint8_t Minutes = 0, Seconds = 0;
  std::string_view Theme;
  std::string_view Version;
};

// The answer to `query` into out (room bytes, at most MaxDatagram are used);
// returns its length, never more than room.
std::size_t BuildInfoReply(std::uint8_t* out, std::size_t room, const InfoQuery& query,
                           const InfoFacts& facts);

// Reads an answer into info (names it carries are added; the rest is
// replaced). Returns false, leaving info as it was, for anything that is not
// a well-formed answer. next is where to ask from for the remaining names.
bool ParseInfoReply(const std::uint8_t* data, std::size_t len, std::uint16_t& token, int& next,
                    GameInfo& info);

}  // namespace bg
