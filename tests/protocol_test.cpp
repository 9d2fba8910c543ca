/*
 * Unit tests of the wire format. They cover a record writer that keeps a closing RecEnd within 48
 * bytes, and a reader that walks records up to RecEnd and reports bad or cut input. They also
 * cover the fixed join, chat, input and join-reply forms, and the text-record and status-reply
 * builders. Expected bytes are written out in full, so they also pin down each record's layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/protocol.h"

using namespace bg;

TEST(RecordWriter, KeepsRecEndAfterEveryRecordAndNeverPasses48) {
  RecordWriter w;
  // A fresh writer already holds the closing RecEnd, so its size is 1 before anything is appended.
  EXPECT_EQ(w.Size(), 1u);
  EXPECT_EQ(w.Data()[0], RecEnd);
  int tiles = 0;
  while (w.Append({RecTile, 1, 2, 3})) ++tiles;
  // 11 tiles take 44 bytes; a 12th would need 48 + RecEnd.
  EXPECT_EQ(tiles, 11);
  // 11 four-byte tiles plus the closing RecEnd give 45 bytes.
  EXPECT_EQ(w.Size(), 45u);
  EXPECT_EQ(w.Data()[44], RecEnd);
  EXPECT_TRUE(w.Append({RecSound, 0}));
  EXPECT_EQ(w.Size(), 47u);
  EXPECT_FALSE(w.Append({RecSound, 1})) << "47 + RecEnd would be 49";
  EXPECT_TRUE(w.Append({RecMusic}));
  EXPECT_EQ(w.Size(), 48u);
  EXPECT_FALSE(w.NeedsFlush(1));
  EXPECT_TRUE(w.NeedsFlush(2));
  // Reset brings the writer back to the lone RecEnd it started with.
  w.Reset();
  EXPECT_TRUE(w.Empty());
  EXPECT_EQ(w.Data()[0], RecEnd);
}

TEST(RecordReader, WalksEveryRecordKindAndStopsAtRecEnd) {
  // The records here are a five-byte type 6 and a four-byte type 7. Type 8 is text whose third
  // byte gives its length. Type 9 takes four bytes when its second byte is 5 and three otherwise.
  // Types 10 and 12 take two bytes and type 11 takes one. The 5 ends the walk, and the trailing
  // 99s are never read.
  const std::uint8_t d[] = {6, 1, 10, 20, 3, 7,   2,  3, 9,  8,  5, 2, 'h', 'i', 9,
                            5, 4, 7,  9,  2, 200, 10, 1, 11, 12, 3, 5, 99,  99};
  std::vector<std::uint8_t> types;
  std::vector<std::size_t> lengths;
  auto r = ReadRecords(d, sizeof d, [&](const std::uint8_t* rec, std::size_t n) {
    types.push_back(rec[0]);
    lengths.push_back(n);
  });
  EXPECT_EQ(r, ReadResult::Done);
  EXPECT_EQ(types, (std::vector<std::uint8_t>{6, 7, 8, 9, 9, 10, 11, 12}));
  EXPECT_EQ(lengths, (std::vector<std::size_t>{5, 4, 5, 4, 3, 2, 1, 2}));
}

TEST(RecordReader, HostileDatagrams) {
  struct Case {
    std::vector<std::uint8_t> Bytes;
    ReadResult Result;
    int Records;
  } cases[] = {
      {{5}, ReadResult::Done, 0},
      {{}, ReadResult::Truncated, 0},
      {{4}, ReadResult::BadType, 0},
      {{13, 5}, ReadResult::BadType, 0},
      {{10, 1, 0}, ReadResult::BadType, 1},
      {{8, 0, 40, 'a'}, ReadResult::Truncated, 0},  // text runs past what arrived
      {{6, 0, 1}, ReadResult::Truncated, 0},
      {{9}, ReadResult::Truncated, 0},
      {{11, 11, 11}, ReadResult::Truncated, 3},  // no RecEnd at all
  };
  // Each case checks both the result and how many records were handed out before the reader
  // stopped. A zero type after one good record is BadType with one record counted, and a datagram
  // without RecEnd is Truncated even when all its records were whole.
  for (const auto& c : cases) {
    int n = 0;
    EXPECT_EQ(ReadRecords(c.Bytes.data(), c.Bytes.size(), [&](auto, auto) { ++n; }), c.Result);
    EXPECT_EQ(n, c.Records);
  }
  // Bytes beyond the 48-byte limit are never looked at.
  std::vector<std::uint8_t> big(60, RecMusic);
  // Of 60 one-byte records only the first 48 are handed out, and with no RecEnd among them the
  // result is Truncated.
  int n = 0;
  EXPECT_EQ(ReadRecords(big.data(), big.size(), [&](auto, auto) { ++n; }), ReadResult::Truncated);
  EXPECT_EQ(n, 48);
}

TEST(FixedForms, JoinRequestCutsNamesAndRejectsLies) {
  std::uint8_t out[MaxDatagram];
  // The name is cut to 8 bytes, so 3 header bytes (4, 5, length) plus 8 give 11.
  ASSERT_EQ(BuildJoinRequest(out, "twelvechars!"), 11u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 3), 8), "twelvech");
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(out[2], 8);
  EXPECT_EQ(BuildJoinRequest(out, ""), 3u);

  JoinRequest r;
  const std::uint8_t ok[] = {4, 5, 3, 'b', 'o', 'b'};
  ASSERT_TRUE(ParseJoinRequest(ok, sizeof ok, r));
  EXPECT_EQ(r.Name, "bob");
  // The length byte claims 9 bytes of name but only 3 follow.
  const std::uint8_t lies[] = {4, 5, 9, 'b', 'o', 'b'};
  EXPECT_FALSE(ParseJoinRequest(lies, sizeof lies, r));
  const std::uint8_t shortreq[] = {4, 5};
  EXPECT_FALSE(ParseJoinRequest(shortreq, sizeof shortreq, r));
  std::vector<std::uint8_t> longname = {4, 5, 12};
  for (int i = 0; i < 12; ++i) longname.push_back('a' + i);
  // A 12-byte name is accepted on parse but kept to its first 9 characters.
  ASSERT_TRUE(ParseJoinRequest(longname.data(), longname.size(), r));
  EXPECT_EQ(r.Name, "abcdefghi");
}

TEST(FixedForms, ChatInputAndReply) {
  std::uint8_t out[MaxDatagram];
  // "hi" for slot 2 takes 5 bytes; one byte short, parsing fails.
  ASSERT_EQ(BuildChatDatagram(out, 2, "hi"), 5u);
  ChatDatagram c;
  ASSERT_TRUE(ParseChatDatagram(out, 5, c));
  EXPECT_EQ(c.Slot, 2);
  EXPECT_EQ(c.Text, "hi");
  EXPECT_FALSE(ParseChatDatagram(out, 4, c));

  ASSERT_EQ(BuildInputDatagram(out, CmdIdle | BombBit, 3), 2u);
  InputDatagram in;
  ASSERT_TRUE(ParseInputDatagram(out, 2, in));
  // CmdIdle with BombBit set reads back as 0x15.
  EXPECT_EQ(in.Command, 0x15);
  EXPECT_EQ(in.Slot, 3);
  EXPECT_FALSE(ParseInputDatagram(out, 1, in));

  std::uint8_t slot = 0;
  ASSERT_EQ(BuildJoinReply(out, SlotRefused), 2u);
  ASSERT_TRUE(ParseJoinReply(out, 2, slot));
  EXPECT_EQ(slot, SlotRefused);
  EXPECT_FALSE(ParseJoinReply(out, 1, slot));
}

TEST(Builders, TextRecordJoinsItsPartsAndStaysWithinItsRoom) {
  using Bytes = std::vector<std::uint8_t>;
  std::uint8_t out[MaxDatagram];
  // Type 8, slot 5 (SlotEveryone), length 8, then the parts joined without separators.
  std::size_t n = BuildTextRecord(out, sizeof out, SlotEveryone, {"[", "ann", "] ", "hi"});
  EXPECT_EQ(Bytes(out, out + n), (Bytes{8, 5, 8, '[', 'a', 'n', 'n', ']', ' ', 'h', 'i'}));
  n = BuildTextRecord(out, 7, 2, {"abc", "defgh"});
  // With 7 bytes of room, 3 go to the header and 4 to text.
  EXPECT_EQ(Bytes(out, out + n), (Bytes{8, 2, 4, 'a', 'b', 'c', 'd'})) << "cut to its room";
  n = BuildTextRecord(out, sizeof out, 0, {});
  EXPECT_EQ(Bytes(out, out + n), (Bytes{8, 0, 0}));
}

TEST(Builders, StatusReplyLaysOutClockThenScoreAndFigurePerSlot) {
  StatusView view;
  view.Minutes = 4;
  view.Seconds = 59;
  for (int i = 0; i < SlotCount; ++i) {
    view.Scores[i] = static_cast<std::int8_t>(i - 2);
    const std::uint8_t figure[5] = {RecPlayer, static_cast<std::uint8_t>(i), 16, 255, 0};
    std::copy(figure, figure + 5, view.Figures[i]);
  }
  view.Figures[3][3] = 164;
  std::uint8_t out[MaxDatagram];
  ASSERT_EQ(BuildStatusReply(out, view), StatusReplySize);
  // First comes the clock record: 9, 5, minutes, seconds. Then each slot has a three-byte score
  // record (score -2 is byte 254) and a five-byte figure record, 8 bytes per slot. The final 5 is
  // RecEnd, and slot 3's figure carries 164 where the others have 255.
  const std::vector<std::uint8_t> expect = {
      9, 5, 4,  59,  9, 0, 254, 6, 0, 16, 255, 0,   9, 1, 255, 6, 1, 16, 255, 0,   9, 2, 0,
      6, 2, 16, 255, 0, 9, 3,   1, 6, 3,  16,  164, 0, 9, 4,   2, 6, 4,  16,  255, 0, 5};
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + StatusReplySize), expect);
}
