// Joining the server core: the reply, the newcomer sync, refusal and names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "server/core.h"
#include "tests/support/connection_harness.h"
#include "tests/support/invariants.h"

using namespace bg;
using namespace bg::test;

namespace {

// The join reply {4, 0} names slot 0; the three datagrams after it are the tile sync, the
// StatusReply and the name record for slot 0 followed by the "ann joined." text.
TEST_F(Connections, JoinSendsReplySyncStatusAndMessageInOrder) {
  ASSERT_EQ(Join("ann", Peer(1)), 0);
  auto got = sink.To(Peer(1));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (Bytes{4, 0}));
  EXPECT_EQ(got[1], (Bytes{RecEnd})) << "an open floor leaves the sync with RecEnd alone";
  // Newcomer hidden, every other slot never used, clock at the full 5:00.
  EXPECT_EQ(got[2], Concat({{9, 5, 5, 0},
                            {9, 0, 0, 6, 0, 0, 255, 0},
                            NeverUsed(1),
                            NeverUsed(2),
                            NeverUsed(3),
                            NeverUsed(4),
                            {RecEnd}}));
  EXPECT_EQ(got[3], Concat({{8, 0, 3}, Text("ann"), {8, 5, 11}, Text("ann joined."), {RecEnd}}));
  // The console line is written once, with the name followed by the peer's printed endpoint.
  EXPECT_EQ(sink.Lines, std::vector<std::string>{"ann (" + PeerText(1) + ") joined game.\n"});
  EXPECT_EQ(state.Slots[0].LifeCounter, 0);
  EXPECT_EQ(state.Slots[0].Score, 0);
  // The join's own StatusReply already counts as one reply, so the newcomer starts at a silence
  // count of 1, not 0.
  EXPECT_EQ(state.Slots[0].SilenceCount, 1);
}

TEST_F(Connections, JoinMessageGoesToEveryoneAndNamesStayWithinNineBytes) {
  JoinAlive("ann", Peer(1));
  sink.Clear();
  // A join naming slot 5 and promising 12 name bytes; only the first nine are kept.
  Bytes d = {4, 5, 12};
  for (char c : std::string("abcdefghijkl")) d.push_back(static_cast<std::uint8_t>(c));
  Send(d, Peer(2));
  EXPECT_STREQ(state.Slots[1].Name, "abcdefghi");
  const Bytes message =
      Concat({{8, 1, 9}, Text("abcdefghi"), {8, 5, 17}, Text("abcdefghi joined."), {RecEnd}});
  // Worked size: a 3-byte name header, 9 name bytes, a 3-byte text header, 17 text bytes and
  // RecEnd make 33, which is 2 * 9 + 15.
  EXPECT_EQ(message.size(), 2 * 9 + 15u);
  EXPECT_EQ(sink.To(Peer(1)).back(), message);
  EXPECT_EQ(sink.To(Peer(2)).back(), message);
}

TEST_F(Connections, EmptyNameJoinsWithLeadingSpace) {
  ASSERT_EQ(Join("", Peer(1)), 0);
  // The name record has length 0, and the text " joined." is 8 bytes, so it begins with the space
  // that would follow a name.
  EXPECT_EQ(sink.To(Peer(1)).back(), Concat({{8, 0, 0, 8, 5, 8}, Text(" joined."), {RecEnd}}));
  EXPECT_EQ(sink.Lines.at(0), " (" + PeerText(1) + ") joined game.\n");
}

// The name is 7 bytes, so the join text is 15 bytes: 7 plus the 8 of " joined.".
TEST_F(Connections, ControlBytesInNamesCannotForgeConsoleLines) {
  const std::string name = "x\nevil\x1b";
  ASSERT_EQ(Join(name, Peer(1)), 0);
  // Only the console line swaps the newline and escape bytes for '?'.
  EXPECT_EQ(sink.Lines.at(0), "x?evil? (" + PeerText(1) + ") joined game.\n");
  // The players still get the name as it was sent.
  EXPECT_EQ(sink.To(Peer(1)).back(),
            Concat({{8, 0, 7}, Text(name), {8, 5, 15}, Text(name + " joined."), {RecEnd}}));
}

TEST_F(Connections, SixthPlayerGetsExactlyRefusal) {
  // Five joins fill slots 0 to 4, in order.
  for (int k = 1; k <= 5; ++k) ASSERT_EQ(Join("p" + std::to_string(k), Peer(k)), k - 1);
  sink.Clear();
  auto before = Snapshot(state);
  EXPECT_EQ(Join("six", Peer(6)), SlotRefused);
  ASSERT_EQ(sink.Sent.size(), 1u) << "nobody else learns of the refusal";
  EXPECT_EQ(sink.Sent[0].To, Peer(6));
  // The refusal reuses the join reply's layout with slot byte 6.
  EXPECT_EQ(sink.Sent[0].Bytes, (Bytes{4, 6}));
  EXPECT_EQ(sink.Lines, std::vector<std::string>{"player (" + PeerText(6) +
                                                 ") was rejected due to too many players.\n"});
  // Refusal leaves the state exactly as it was: no slot, name or counter is touched.
  EXPECT_EQ(Snapshot(state), before);
}

TEST_F(Connections, JoinTakesLowestFreeSlot) {
  for (int k = 1; k <= 5; ++k) JoinAlive("p" + std::to_string(k), Peer(k));
  Input(CmdQuit, 1, Peer(2));
  EXPECT_FALSE(state.Connected(1));
  EXPECT_EQ(Join("new", Peer(7)), 1);
}

TEST_F(Connections, NewcomerSyncNamesThenTilesColumnByColumn) {
  // Four players with 9-byte names: three name records fill the first datagram.
  for (int k = 1; k <= 4; ++k) JoinAlive(std::string(9, static_cast<char>('a' + k)), Peer(k));
  // The cells are set after the joins so that the newcomer's sync, not the earlier ones, has to
  // carry them.
  state.Cell(1, 1) = CellItemBomb;
  state.Cell(1, 2) = CellBrick;
  state.Cell(3, 1) = CellBrickDisease;
  state.Cell(3, 2) = CellItemDisease;
  state.Cell(5, 5) = 0x3f;
  // Not sent: flames, burning items, crumbling bricks, bombs, walls.
  state.Cell(5, 1) = 2;
  state.Cell(5, 3) = CellBurning;
  state.Cell(7, 1) = CellCrumbling;
  state.Cell(7, 3) = CellBomb;
  state.Cell(9, 1) = CellWall;
  state.Cell(13, 11) = CellBrickSpeed;
  sink.Clear();
  ASSERT_EQ(Join("eve", Peer(5)), 4);

  auto got = sink.To(Peer(5));
  // JoinReply, sync datagrams, StatusReply, join message.
  ASSERT_GE(got.size(), 5u);
  // The JoinReply comes first and the StatusReply and join message come last, so only the
  // datagrams in between are sync.
  std::vector<Bytes> sync(got.begin() + 1, got.end() - 2);
  std::vector<Bytes> records;
  for (const auto& d : sync) {
    EXPECT_LE(d.size(), MaxDatagram);
    ASSERT_EQ(d.back(), RecEnd);
    EXPECT_EQ(
        ReadRecords(d.data(), d.size(),
                    [&](const std::uint8_t* r, std::size_t n) { records.emplace_back(r, r + n); }),
        ReadResult::Done);
  }
  ASSERT_EQ(sync.size(), 2u);
  // Each name record is 12 bytes (a 3-byte header plus 9 name bytes). Three of them and RecEnd
  // make 37; a fourth would need 49, more than the 48 of MaxDatagram.
  EXPECT_EQ(sync[0].size(), 3 * 12 + 1u) << "a fourth name record would not fit with its RecEnd";

  std::vector<Bytes> expected;
  for (int j = 0; j < 4; ++j)
    expected.push_back(Concat(
        {{8, static_cast<std::uint8_t>(j), 9}, Text(std::string(9, static_cast<char>('b' + j)))}));
  // Open items show as themselves, bricks as a brick whatever they hide.
  const Bytes tiles[] = {{7, 1, 1, 13}, {7, 1, 2, 3}, {7, 3, 1, 3},
                         {7, 3, 2, 16}, {7, 5, 5, 3}, {7, 13, 11, 3}};
  // Tile records are {7, column, row, code}, ordered by column, then by row within the column.
  for (const Bytes& t : tiles) expected.push_back(t);
  EXPECT_EQ(records, expected);
}

TEST_F(Connections, NewcomerSyncFlushesAtMarginAndMayEndWithRecEndAlone) {
  // Eleven 4-byte tile records plus RecEnd fill 45 bytes. A twelfth would need 49, so the sync is
  // flushed there and ends with a datagram holding only RecEnd.
  for (int r = 1; r <= 11; ++r) state.Cell(1, r) = CellBrick;  // 11 tiles: 44 bytes
  ASSERT_EQ(Join("ann", Peer(1)), 0);
  auto got = sink.To(Peer(1));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[1].size(), 45u);
  EXPECT_EQ(got[2], (Bytes{RecEnd}));

  // A whole arena of bricks: every datagram but the last holds 11 tiles.
  ServerSettings eternal;
  eternal.Eternal = true;
  Restart(eternal);
  // With Eternal set, quitting the last player keeps the server running and frees slot 0 for bob.
  Input(CmdQuit, 0, Peer(1));
  for (int c = 1; c <= 13; ++c)
    for (int r = 1; r <= 11; ++r)
      state.Cell(c, r) = (c % 2 == 0 && r % 2 == 0) ? CellWall : CellBrickRange;
  sink.Clear();
  ASSERT_EQ(Join("bob", Peer(2)), 0);
  got = sink.To(Peer(2));
  std::vector<Bytes> sync(got.begin() + 1, got.end() - 2);
  std::size_t tiles = 0;
  for (std::size_t i = 0; i < sync.size(); ++i) {
    if (i + 1 < sync.size()) {
      EXPECT_EQ(sync[i].size(), 45u);
    }
    // Each datagram holds its tiles and one RecEnd, so (size - 1) / 4 counts its tiles.
    tiles += (sync[i].size() - 1) / 4;
  }
  // Of the 13 * 11 = 143 inner cells, the 6 * 5 = 30 even-even cells are walls and are not sent,
  // which leaves 113 tiles.
  EXPECT_EQ(tiles, 13u * 11 - 30);
}

}  // namespace
