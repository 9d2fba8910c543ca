// The launcher's info questions: whom it asks when, which answers it takes,
// the ping and the silence, and one real server answering its socket.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "launcher/asker.h"
#include "launcher/shell.h"
#include "protocol/info.h"
#include "tests/support/child_process.h"
#include "tests/support/udp_peer.h"

using namespace bg;
using namespace bg::launcher;

namespace {

const Endpoint ServerA = {0x0100000au, 1033};
const Endpoint ServerB = {0x0200000au, 2000};

std::vector<InfoBook::Query> DueAt(InfoBook& book, std::uint32_t now) {
  std::vector<InfoBook::Query> out;
  book.Due(now, out);
  return out;
}

// The answer a server with these names would give to q.
std::vector<std::uint8_t> AnswerTo(const InfoBook::Query& q,
                                   const std::vector<std::string>& names) {
  InfoQuery query;
  EXPECT_TRUE(ParseInfoQuery(q.Bytes, sizeof q.Bytes, query));
  InfoFacts facts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    facts.Connected[i] = true;
    facts.Names[i] = names[i];
  }
  facts.Theme = "frost";
  facts.Version = "1.0.0";
  std::vector<std::uint8_t> out(MaxDatagram);
  out.resize(BuildInfoReply(out.data(), out.size(), query, facts));
  return out;
}

}  // namespace

TEST(InfoBook, AsksOnceARoundFollowsUpForNamesAndMeasuresThePing) {
  InfoBook book;
  book.Watch({ServerA, ServerB});
  auto first = DueAt(book, 1000);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(DueAt(book, 1100).empty()) << "nothing more until the round is over";

  // Five long names need a second question, asked at once.
  const std::vector<std::string> five = {"ninechars", "longname9", "third", "fourth", "fifth"};
  EXPECT_TRUE(
      book.Take(ServerA, AnswerTo(first[0], five).data(), AnswerTo(first[0], five).size(), 1040));
  auto follow = DueAt(book, 1050);
  ASSERT_EQ(follow.size(), 1u);
  EXPECT_EQ(follow[0].To, ServerA);
  EXPECT_GT(follow[0].Bytes[2], 0) << "asks from the first slot left out";
  const auto rest = AnswerTo(follow[0], five);
  EXPECT_TRUE(book.Take(ServerA, rest.data(), rest.size(), 1060));
  const Probe* a = book.Find(ServerA);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->Answered);
  EXPECT_EQ(a->PingMs, 40) << "the round's first answer";
  EXPECT_EQ(a->Info.Players, 5);
  for (int i = 0; i < SlotCount; ++i) EXPECT_EQ(a->Info.Names[i], five[i]) << i;
  EXPECT_EQ(a->Info.Theme, "frost");

  // An answer from elsewhere, to another question, or a stale one is not taken.
  const auto forB = AnswerTo(first[1], {"x"});
  EXPECT_FALSE(book.Take(ServerA, forB.data(), forB.size(), 1070)) << "B's token from A";
  EXPECT_FALSE(book.Take({ServerB.Address, 9}, forB.data(), forB.size(), 1070)) << "wrong port";
  const std::uint8_t junk[] = {'i', 1, 0};
  EXPECT_FALSE(book.Take(ServerB, junk, sizeof junk, 1070));

  // B stays silent: so marked after 1.5 s, asked again in the next round.
  EXPECT_TRUE(DueAt(book, 1000 + InfoBook::SilentMs - 1).empty());
  EXPECT_FALSE(book.Find(ServerB)->Silent);
  DueAt(book, 1000 + InfoBook::SilentMs);
  EXPECT_TRUE(book.Find(ServerB)->Silent);
  EXPECT_FALSE(book.Find(ServerA)->Silent);
  EXPECT_TRUE(book.TakeChange());
  EXPECT_EQ(DueAt(book, 1000 + InfoBook::RoundMs).size(), 2u);

  // A server no longer watched is forgotten; the one kept keeps its facts.
  book.Watch({ServerA});
  EXPECT_EQ(book.Find(ServerB), nullptr);
  EXPECT_EQ(book.Find(ServerA)->Info.Players, 5);
}

TEST(InfoBook, ANewRoundForgetsPlayersWhoLeft) {
  InfoBook book;
  book.Watch({ServerA});
  auto q = DueAt(book, 0);
  auto two = AnswerTo(q[0], {"ann", "bob"});
  book.Take(ServerA, two.data(), two.size(), 5);
  q = DueAt(book, InfoBook::RoundMs);
  ASSERT_EQ(q.size(), 1u);
  auto one = AnswerTo(q[0], {"ann"});
  book.Take(ServerA, one.data(), one.size(), InfoBook::RoundMs + 5);
  const Probe* p = book.Find(ServerA);
  EXPECT_EQ(p->Info.Players, 1);
  EXPECT_TRUE(p->Info.Named[0]);
  EXPECT_FALSE(p->Info.Named[1]);
}

TEST(InfoAsker, AsksARealServerOnLoopback) {
  bg::testing::ChildProcess server;
  const std::uint16_t port = bg::testing::StartServer(server, {"-eternal", "-info", "frost"});
  ASSERT_NE(port, 0);
  InfoAsker asker;
  asker.Book().Watch({bg::testing::Loopback(port)});
  const Probe* p = nullptr;
  for (int i = 0; i < 200 && !(p && p->Answered); ++i) {
    asker.Poll(static_cast<std::uint32_t>(NowMs()));
    p = asker.Book().Find(bg::testing::Loopback(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(p && p->Answered);
  EXPECT_GE(p->PingMs, 0);
  EXPECT_EQ(p->Info.Theme, "frost");
  EXPECT_EQ(p->Info.Players, 0);
}
