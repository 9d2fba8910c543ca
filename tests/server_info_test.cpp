// The info query: its layout both ways, the core's answers and their limits,
// that play never notices the queries, and the real server answering one on
// loopback with -info (and ignoring it without).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "protocol/info.h"
#include "protocol/protocol.h"
#include "server/options.h"
#include "tests/support/child_process.h"
#include "tests/support/server_harness.h"
#include "tests/support/udp_peer.h"

using namespace bg;
using bg::testing::Bytes;

namespace {

constexpr int TimeoutMs = 5000;

// Fills a query of InfoQuerySize bytes asking for names from firstSlot on; the slot is cast to a
// byte, so callers pass values below 256, and the token defaults to 0x1234.
Bytes Query(int firstSlot = 0, std::uint16_t token = 0x1234) {
  Bytes q(InfoQuerySize);
  BuildInfoQuery(q.data(), {static_cast<std::uint8_t>(firstSlot), token});
  return q;
}

// Only the first byte tells an answer from player traffic; an empty datagram counts as player
// traffic, so the tests can split what the sink saw into answers and everything else.
bool IsInfoReply(const test::SentDatagram& d) {
  return !d.Bytes.empty() && d.Bytes[0] == InfoReplyType;
}

// Every InfoReply the game's sink has seen, in order.
std::vector<Bytes> Replies(const test::Game& game) {
  // Copies are taken in the sink's send order, so a test can index the first answer as replies[0].
  std::vector<Bytes> out;
  for (const auto& d : game.Sink.Sent)
    if (IsInfoReply(d)) out.push_back(d.Bytes);
  return out;
}

// The theme "frost" here is the one the answer tests expect to read back.
ServerSettings WithInfo() {
  ServerSettings s;
  s.Info = true;
  s.InfoTheme = "frost";
  return s;
}

// An outside source that never joined, so its queries reach the info path and no player slot.
const Endpoint Asker = {0x0200000au, 5555};  // 10.0.0.2

}  // namespace

TEST(InfoLayout, AnswersCarryEveryNameAcrossAsManyAnswersAsNeeded) {
  // Five names of the longest kind the server keeps do not fit one answer.
  const std::string names[SlotCount] = {"ninechars", "x", "", "longname9", "fifthname"};
  InfoFacts facts;
  for (int i = 0; i < SlotCount; ++i) {
    facts.Connected[i] = i != 2;
    facts.Names[i] = names[i];
  }
  facts.Minutes = 4;
  facts.Seconds = 7;
  facts.Theme = "a-theme-name-longer-than-the-limit";
  facts.Version = "1.2.3";

  GameInfo info;
  int next = 0, answers = 0;
  // Each query starts at the slot the previous answer gave as next, and every parse adds to the
  // same info, so the loop ends only when next reaches SlotCount; the ASSERT_GT stops it from
  // running forever on an answer that brings no name.
  while (next < SlotCount) {
    InfoQuery q{static_cast<std::uint8_t>(next), 0xBEEF};
    std::uint8_t out[MaxDatagram];
    const std::size_t n = BuildInfoReply(out, sizeof out, q, facts);
    // An answer must never be larger than the query that asked for it, so each answer can carry
    // only a few names.
    ASSERT_LE(n, InfoQuerySize);
    std::uint16_t token = 0;
    const int asked = next;
    ASSERT_TRUE(ParseInfoReply(out, n, token, next, info));
    EXPECT_EQ(token, 0xBEEF);
    ASSERT_GT(next, asked) << "an answer that brings no name";
    ++answers;
  }
  EXPECT_EQ(answers, 3) << "with the longest theme, two long names an answer";
  // Slot 2 is not connected, so four of the five slots count as players.
  EXPECT_EQ(info.Players, 4);
  EXPECT_EQ(info.Minutes, 4);
  EXPECT_EQ(info.Seconds, 7);
  // A theme longer than MaxInfoText arrives cut to that length, not refused.
  EXPECT_EQ(info.Theme, std::string("a-theme-name-longer-than-the-limit").substr(0, MaxInfoText));
  EXPECT_EQ(info.Version, "1.2.3");
  EXPECT_EQ(info.Protocol, ProtocolVersion);
  for (int i = 0; i < SlotCount; ++i) {
    // The disconnected slot comes back unnamed, and its empty name is not compared.
    EXPECT_EQ(info.Named[i], i != 2) << i;
    if (i != 2) {
      EXPECT_EQ(info.Names[i], names[i]) << i;
    }
  }
}

TEST(InfoLayout, AnAnswerNeverOutgrowsTheRoomItIsGiven) {
  InfoFacts facts;
  for (int i = 0; i < SlotCount; ++i) {
    facts.Connected[i] = true;
    facts.Names[i] = "ninechars";
  }
  facts.Theme = "twelve-chars";
  facts.Version = "twelve-chars";
  // Every room from zero to past a full datagram: the answer must fit both the room and
  // MaxDatagram, and a result of 0 means nothing fitted, so nothing is parsed.
  for (std::size_t room = 0; room <= MaxDatagram + 4; ++room) {
    std::uint8_t out[MaxDatagram + 4] = {};
    const std::size_t n = BuildInfoReply(out, room, {}, facts);
    EXPECT_LE(n, std::min(room, MaxDatagram)) << room;
    GameInfo info;
    std::uint16_t token;
    int next;
    if (n > 0) {
      EXPECT_TRUE(ParseInfoReply(out, n, token, next, info)) << room;
    }
  }
}

TEST(InfoLayout, QueriesAndAnswersOfAnotherShapeAreRefused) {
  InfoQuery q;
  Bytes good = Query(3, 7);
  EXPECT_TRUE(ParseInfoQuery(good.data(), good.size(), q));
  EXPECT_EQ(q.FirstSlot, 3);
  EXPECT_EQ(q.Token, 7);
  Bytes shortQuery(good.begin(), good.end() - 1);
  // Byte 2 holds the first slot and byte 1 the format; a slot equal to SlotCount or an unknown
  // format makes the whole query invalid.
  Bytes badSlot = good;
  badSlot[2] = SlotCount;
  Bytes badFormat = good;
  badFormat[1] = InfoFormat + 1;
  for (const Bytes& b : {shortQuery, badSlot, badFormat})
    EXPECT_FALSE(ParseInfoQuery(b.data(), b.size(), q));

  // type, format, token, protocol, players, min, sec, next, theme, version, names
  const Bytes ok = {'i', 1, 0, 1, 1, 2, 3, 4, 5, 1, 'f', 0, 0, 1, 'a', 4, 1, 'b'};
  GameInfo info;
  std::uint16_t token;
  int next;
  // Past the version come two names as slot, length and bytes: slot 0 "a" and slot 4 "b", so
  // Names[4] is "b" and next (5) is beyond both slots.
  ASSERT_TRUE(ParseInfoReply(ok.data(), ok.size(), token, next, info));
  EXPECT_EQ(info.Names[4], "b");
  const std::vector<std::pair<const char*, Bytes>> bad = {
      {"cut inside a name", Bytes(ok.begin(), ok.end() - 1)},
      {"too short", {'i', 1, 0, 1, 1, 2, 3, 4, 5, 0}},
      {"six players", {'i', 1, 0, 1, 1, 6, 3, 4, 5, 0, 0}},
      {"sixty seconds", {'i', 1, 0, 1, 1, 2, 3, 60, 5, 0, 0}},
      {"slot past next", {'i', 1, 0, 1, 1, 2, 3, 4, 2, 0, 0, 3, 1, 'a'}},
      {"slots out of order", {'i', 1, 0, 1, 1, 2, 3, 4, 5, 0, 0, 3, 0, 1, 0}},
      {"a ten-byte name", {'i', 1,   0,   1,   1,   1,   3,   4,   5,   0,   0,  0,
                           10,  'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}},
      {"theme longer than the limit", {'i', 1,   0,   1,   1,   0,   0,   0,   5,   13,  'a', 'a',
                                       'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 0}},
      {"another type", {'I', 1, 0, 1, 1, 2, 3, 4, 5, 0, 0}},
  };
  for (const auto& [what, bytes] : bad) {
    // Players starts at 9, a value a valid answer cannot hold, so the check after a refusal shows
    // the parser wrote nothing into the result.
    GameInfo untouched;
    untouched.Players = 9;
    EXPECT_FALSE(ParseInfoReply(bytes.data(), bytes.size(), token, next, untouched)) << what;
    EXPECT_EQ(untouched.Players, 9) << what;
  }
}

// Both the outsider and a player's endpoint send the query at later clock readings; nothing is
// sent, and neither the arena nor LastTickClock moves, so the query does not even drive the tick
// clock.
TEST(InfoCore, WithoutTheOptionAQueryIsDroppedAndChangesNothing) {
  test::Game game;
  game.StartWith(2);
  const ServerState before = game.State();
  const std::size_t sent = game.Sink.Sent.size();
  const Bytes q = Query();
  game.HandleDatagram(q.data(), q.size(), Asker, game.Now + 500);
  game.HandleDatagram(q.data(), q.size(), test::Game::PlayerEndpoint(0), game.Now + 600);
  EXPECT_EQ(game.Sink.Sent.size(), sent);
  EXPECT_EQ(std::memcmp(&before.Arena, &game.State().Arena, sizeof before.Arena), 0);
  EXPECT_EQ(before.LastTickClock, game.State().LastTickClock);
}

TEST(InfoCore, AnswerTellsPlayersNamesClockThemeAndVersion) {
  test::Game game(WithInfo());
  game.StartWith(3);
  for (int i = 0; i < 12; ++i) game.Round();  // 1.2 s into a 5-minute match
  const Bytes q = Query(0, 0xA55A);
  game.HandleDatagram(q.data(), q.size(), Asker, game.Now);
  const auto replies = Replies(game);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(game.Sink.Sent.back().To, Asker);
  GameInfo info;
  std::uint16_t token;
  int next;
  ASSERT_TRUE(ParseInfoReply(replies[0].data(), replies[0].size(), token, next, info));
  EXPECT_EQ(token, 0xA55A);
  // Three short names fit in one answer, so next is already SlotCount.
  EXPECT_EQ(next, SlotCount);
  EXPECT_EQ(info.Players, 3);
  EXPECT_EQ(info.Names[0], "p0");
  EXPECT_EQ(info.Names[2], "p2");
  EXPECT_FALSE(info.Named[3]);
  // Twelve rounds are 1.2 s, leaving 298.8 s of 300; the answer gives 4:58, so the fraction of a
  // second is dropped.
  EXPECT_EQ(info.Minutes, 4);
  EXPECT_EQ(info.Seconds, 58);
  EXPECT_EQ(info.Theme, "frost");
  EXPECT_EQ(info.Version, BLASTGRID_VERSION);
  // A short query gets nothing, even from a source with budget to spare.
  const Bytes shortQuery(q.begin(), q.end() - 1);
  // A fresh source is used so the budget cannot be the reason for silence; only the missing byte
  // is.
  game.HandleDatagram(shortQuery.data(), shortQuery.size(), {0x0300000au, 1}, game.Now);
  EXPECT_EQ(Replies(game).size(), 1u);
}

// The players' datagrams come out the same, byte for byte and in the same
// order, whether or not bursts of queries arrive between them.
TEST(InfoCore, QueriesNeverChangeWhatPlayersGet) {
  // The same sixty rounds run twice: commands cycle through round % 4 with a bomb every seventh
  // round, and the busy run puts fifty queries from fifty addresses before each round, at times up
  // to 49 ms past the game clock.
  auto play = [](bool queries) {
    test::Game game(WithInfo());
    game.StartWith(3);
    const Bytes q = Query();
    for (int round = 0; round < 60; ++round) {
      if (queries)
        for (int k = 0; k < 50; ++k)
          game.HandleDatagram(q.data(), q.size(), {0x0a000000u + static_cast<unsigned>(k), 9},
                              game.Now + static_cast<std::uint32_t>(k));
      game.Round(round % 7 == 0 ? static_cast<std::uint8_t>(CmdIdle | BombBit)
                                : static_cast<std::uint8_t>(round % 4));
    }
    std::vector<test::SentDatagram> toPlayers;
    for (const auto& d : game.Sink.Sent)
      if (!IsInfoReply(d)) toPlayers.push_back(d);
    return std::make_pair(toPlayers, Replies(game).size());
  };
  const auto [quiet, none] = play(false);
  const auto [busy, answered] = play(true);
  EXPECT_EQ(none, 0u);
  EXPECT_GT(answered, 0u);
  // Equal counts first, so the loop below compares datagrams pair by pair without reading past
  // either vector.
  ASSERT_EQ(quiet.size(), busy.size());
  for (std::size_t i = 0; i < quiet.size(); ++i) {
    EXPECT_EQ(quiet[i].To, busy[i].To) << i;
    EXPECT_EQ(quiet[i].Bytes, busy[i].Bytes) << i;
  }
}

TEST(InfoCore, AnswersAreRateLimitedPerSourceAndOverall) {
  test::Game game(WithInfo());
  const Bytes q = Query();
  // Reports whether this one query drew a new answer, by comparing the count of answers before and
  // after.
  auto ask = [&](const Endpoint& from, std::uint32_t at) {
    const std::size_t before = Replies(game).size();
    game.HandleDatagram(q.data(), q.size(), from, at);
    return Replies(game).size() > before;
  };
  // One source: a burst, then one answer per interval; another port of the
  // same address shares its budget.
  int answered = 0;
  // All fifty queries come at one clock reading, so nothing refills and exactly the burst is
  // answered.
  for (int i = 0; i < 50; ++i) answered += ask(Asker, 1000);
  EXPECT_EQ(answered, static_cast<int>(InfoDesk::PerSourceBurst));
  // The same address on another port is refused, so the budget belongs to the address, not to the
  // endpoint.
  EXPECT_FALSE(ask({Asker.Address, 6666}, 1000));
  // The refill comes at exactly PerSourceMs after the burst and not a millisecond earlier.
  EXPECT_FALSE(ask(Asker, 1000 + InfoDesk::PerSourceMs - 1));
  EXPECT_TRUE(ask(Asker, 1000 + InfoDesk::PerSourceMs));
  EXPECT_TRUE(ask({0x0900000au, 1}, 1000)) << "another source has its own budget";

  // Many sources at once: no more than the overall burst, then the overall rate.
  test::Game flood(WithInfo());
  int total = 0;
  // Five hundred addresses, one query each, at one instant: each is within its own budget, so only
  // the overall burst limits the count.
  for (std::uint32_t a = 0; a < 500; ++a) {
    const std::size_t before = Replies(flood).size();
    flood.HandleDatagram(q.data(), q.size(), {0x0b000000u + a, 1}, 50000);
    total += Replies(flood).size() > before;
  }
  EXPECT_EQ(total, static_cast<int>(InfoDesk::AllBurst));
  total = 0;
  // One new address per millisecond for a second, so only the overall rate applies; the margin of
  // two allows for rounding at either end of the second.
  for (std::uint32_t t = 0; t < 1000; ++t) {
    const std::size_t before = Replies(flood).size();
    flood.HandleDatagram(q.data(), q.size(), {0x0c000000u + t, 1}, 50001 + t);
    total += Replies(flood).size() > before;
  }
  const int perSecond = 1000 / static_cast<int>(InfoDesk::AllMs);
  EXPECT_GE(total, perSecond - 2);
  EXPECT_LE(total, perSecond + 2);
}

TEST(InfoCore, ABudgetUnusedSinceTheClockWrappedIsWhole) {
  InfoDesk desk;
  // 0xFFFFFF00 lies 256 ms before the 32-bit clock wraps; the unsigned distance from there to
  // 0x00001000 is 0x1100, 4352 ms.
  EXPECT_TRUE(desk.Admit(1, 0xFFFFFF00u));
  for (std::uint32_t i = 1; i < InfoDesk::PerSourceBurst; ++i)
    EXPECT_TRUE(desk.Admit(1, 0xFFFFFF00u));
  EXPECT_FALSE(desk.Admit(1, 0xFFFFFF00u));
  EXPECT_TRUE(desk.Admit(1, 0x00001000u)) << "across the wrap";
  // A second source seen for the first time, at a clock reading far from the first, starts with
  // its budget full.
  EXPECT_TRUE(desk.Admit(2, 0x90000000u));
}

TEST(InfoServer, OptionIsReadWithItsTheme) {
  const char* with[] = {"blastgridserver", "-eternal", "-info", "frost"};
  ServerOptions o;
  std::string error;
  // The word after -info is taken as the theme; with no word after it, parsing fails with the
  // message checked below.
  ASSERT_TRUE(ParseServerOptions(4, with, o, error)) << error;
  EXPECT_TRUE(o.Settings.Info);
  EXPECT_EQ(o.Settings.InfoTheme, "frost");
  const char* without[] = {"blastgridserver", "-eternal"};
  ServerOptions plain;
  ASSERT_TRUE(ParseServerOptions(2, without, plain, error));
  EXPECT_FALSE(plain.Settings.Info);
  const char* missing[] = {"blastgridserver", "-info"};
  ServerOptions bad;
  EXPECT_FALSE(ParseServerOptions(2, missing, bad, error));
  EXPECT_EQ(error, "option -info needs a value");
}

TEST(InfoServer, TheRealServerAnswersOnlyWithTheOption) {
  for (const bool on : {false, true}) {
    bg::testing::ChildProcess server;
    const std::uint16_t port =
        bg::testing::StartServer(server, on ? std::vector<std::string>{"-eternal", "-info", "frost"}
                                            : std::vector<std::string>{"-eternal"});
    ASSERT_NE(port, 0);
    // The startup line appears only when the option is given.
    EXPECT_EQ(server.CountLines("answering info queries about this game (option -info used)"),
              on ? 1 : 0);
    bg::testing::UdpPeer asker;
    asker.Send(port, Query(0, 77));
    // With the option the test waits up to TimeoutMs; without it, 300 ms of silence is taken as no
    // answer.
    const auto reply = asker.Receive(on ? TimeoutMs : 300);
    if (!on) {
      EXPECT_EQ(reply, std::nullopt);
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_LE(reply->size(), InfoQuerySize);
    GameInfo info;
    std::uint16_t token;
    int next;
    ASSERT_TRUE(ParseInfoReply(reply->data(), reply->size(), token, next, info));
    EXPECT_EQ(token, 77);
    // Nobody has joined the child server, so zero players are reported.
    EXPECT_EQ(info.Players, 0);
    EXPECT_EQ(info.Theme, "frost");
  }
}
