// The server core with -guard: one sender cannot remove the others by
// sending faster, flood the chat, fill the slots with joins or the console
// with one line; honest players notice nothing. The same cases without the
// option show the specified behaviour the guard changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "server/core.h"
#include "server/options.h"
#include "tests/support/connection_harness.h"

using namespace bg;
using namespace bg::test;

namespace {

class Guarded : public Connections {
 protected:
  // A fresh server and an open floor, with or without the guard.
  void Start(bool guard) {
    state = ServerState{};
    std::memset(state.Arena, CellFloor, sizeof state.Arena);
    sink.Clear();
    ServerSettings settings;
    settings.Eternal = true;
    settings.Guard = guard;
    Restart(settings);
  }
  int Lines(const std::string& part) const {
    int n = 0;
    for (const std::string& line : sink.Lines) n += line.find(part) != std::string::npos;
    return n;
  }
  int ChatsSeenBy(const Endpoint& e) const {
    int n = 0;
    for (const Bytes& d : sink.To(e)) n += d.size() > 3 && d[0] == RecText && d[3] == '[';
    return n;
  }
};

// 25 datagrams back to back from one player: unguarded, the silence count
// of the others runs out; guarded, the burst beyond the steady rate is
// dropped and silence is time, so nobody goes.
TEST_F(Guarded, ABurstRemovesTheOthersOnlyWithoutTheGuard) {
  for (bool guard : {false, true}) {
    SCOPED_TRACE(guard ? "guarded" : "unguarded");
    Start(guard);
    for (int k = 1; k <= 3; ++k) JoinAlive("p" + std::to_string(k), Peer(k));
    now += 100;
    for (int k = 1; k <= 3; ++k) Input(CmdIdle, k - 1, Peer(k));
    sink.Clear();
    for (int i = 0; i < 25; ++i) Input(CmdIdle, 0, Peer(1));  // all at one clock reading
    EXPECT_EQ(Lines("not responding"), guard ? 0 : 2);
    EXPECT_EQ(state.Connected(1) && state.Connected(2), guard);
    int replies = 0;
    for (const Bytes& d : sink.To(Peer(1))) replies += d.size() == StatusReplySize;
    if (guard) EXPECT_LT(replies, 25) << "what came beyond the burst got no answer";
    else EXPECT_EQ(replies, 25);
  }
}

TEST_F(Guarded, SilenceIsCountedOnTheClock) {
  Start(true);
  JoinAlive("ann", Peer(1));
  JoinAlive("bob", Peer(2));
  Input(CmdIdle, 0, Peer(1));
  const std::uint32_t heard = now;
  // Bob at the honest rate: ann is kept for SilenceMs, however many replies.
  for (now = heard + 100; now <= heard + Guard::SilenceMs; now += 100) Input(CmdIdle, 1, Peer(2));
  EXPECT_TRUE(state.Connected(0));
  now = heard + Guard::SilenceMs + 1;
  Input(CmdIdle, 1, Peer(2));
  EXPECT_FALSE(state.Connected(0));
  EXPECT_EQ(sink.Lines.back(),
            "ann (" + PeerText(1) + ") was removed due to not responding any more.\n");
}

TEST_F(Guarded, ChatIsLimitedPerPlayerAndAnEmptyChatIsNotShown) {
  for (bool guard : {false, true}) {
    SCOPED_TRACE(guard ? "guarded" : "unguarded");
    Start(guard);
    JoinAlive("ann", Peer(1));
    JoinAlive("bob", Peer(2));
    sink.Clear();
    std::uint8_t d[MaxDatagram];
    Send(Bytes(d, d + BuildChatDatagram(d, 1, "")), Peer(2));
    EXPECT_EQ(ChatsSeenBy(Peer(1)), guard ? 0 : 1) << "an empty chat";
    sink.Clear();
    // 2000 chats from ann in 20 s; bob chats now and then and is always heard.
    int bobs = 0;
    for (int i = 0; i < 2000; ++i) {
      now += 10;
      Send(Bytes(d, d + BuildChatDatagram(d, 0, "spam")), Peer(1));
      if (i % 400 == 0) {
        Send(Bytes(d, d + BuildChatDatagram(d, 1, "hello")), Peer(2));
        ++bobs;
      }
    }
    const int seen = ChatsSeenBy(Peer(2));
    if (guard) EXPECT_LE(seen, int{Guard::ChatBurst} + 20000 / int{Guard::ChatRefillMs} + bobs);
    else EXPECT_EQ(seen, 2000 + bobs);
    int bobsSeen = 0;
    for (const Bytes& got : sink.To(Peer(1)))
      bobsSeen += got.size() > 4 && std::string(got.begin() + 3, got.end() - 1) == "[bob] hello";
    EXPECT_EQ(bobsSeen, bobs);
  }
}

// A flood of joins from one address (any ports): five seats at one
// computer get in at once, the rest only at the join rate; a player from
// elsewhere still finds a seat, and the refusals are one folded line.
TEST_F(Guarded, JoinsPerAddressAreLimitedAndRepeatsFolded) {
  Start(true);
  auto from = [](int port) { return Endpoint{Peer(9).Address, static_cast<std::uint16_t>(port)}; };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Join("seat", from(5000 + i)), i);
  Input(CmdQuit, 0, from(5000));
  Input(CmdQuit, 1, from(5001));
  int got = 0;
  for (int i = 0; i < 1000; ++i) got += Join("junk", from(6000)) >= 0;
  EXPECT_EQ(got, 0) << "the address has used its joins";
  EXPECT_EQ(Join("ann", Peer(1)), 0) << "a player from elsewhere gets in";
  now += Guard::JoinRefillMs;
  EXPECT_EQ(Join("seat", from(6000)), 1) << "and the address again at the join rate";
  for (int i = 0; i < 3; ++i) Join("more", Peer(2));
  EXPECT_EQ(Lines("was rejected"), 1) << "one line however often it repeats";
}

TEST_F(Guarded, RepeatedConsoleLinesAreFoldedAndCounted) {
  Start(true);
  for (int i = 0; i < 5; ++i) Join("p", Peer(i + 1));
  sink.Lines.clear();
  for (int i = 0; i < 4; ++i) Join("late", Peer(7));
  Join("later", Peer(8));
  EXPECT_EQ(sink.Lines,
            (std::vector<std::string>{
                "player (" + PeerText(7) + ") was rejected due to too many players.\n",
                "(the line above came 3 more times)\n",
                "player (" + PeerText(8) + ") was rejected due to too many players.\n"}));
}

TEST(GuardOption, OnlyTheWholeWordTurnsItOn) {
  struct Case {
    std::vector<const char*> Args;
    bool Guard;
  } cases[] = {{{"s"}, false},
               {{"s", "-guard"}, true},
               {{"s", "-g"}, false},
               {{"s", "-guards"}, false},
               {{"s", "-eternal", "-guard", "-repair"}, true}};
  for (const Case& c : cases) {
    ServerOptions options;
    std::string error;
    ASSERT_TRUE(ParseServerOptions(static_cast<int>(c.Args.size()), c.Args.data(), options, error));
    EXPECT_EQ(options.Settings.Guard, c.Guard) << c.Args.back();
  }
}

}  // namespace
