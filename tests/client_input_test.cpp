/*
 * Checks how held keys become command bytes and how those bytes reach the server. `ChooseCommand`
 * turns a `KeyState` into one byte. `ApplyKeyEvent` and `UpdateKeyState` keep that state in step
 * with key presses and releases. `RunInputSender`, on its own thread, reads the state under
 * `KeyMutex` and sends the command with the seat's slot to a loopback peer until `QuitFlag` is
 * set.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/events.h"
#include "client/input.h"
#include "client/sender.h"
#include "tests/support/udp_peer.h"

using namespace bg;

// Directions rank Up over Down over Left over Right, so any combination gives the highest-ranked
// held key alone. The bomb rows are written as raw bytes.
TEST(ChooseCommand, Table) {
  struct Case {
    KeyState Keys;
    std::uint8_t Command;
  } cases[] = {
      {{}, CmdIdle},
      {{.Up = true}, CmdUp},
      {{.Down = true}, CmdDown},
      {{.Left = true}, CmdLeft},
      {{.Right = true}, CmdRight},
      {{.Up = true, .Left = true}, CmdUp},
      {{.Down = true, .Right = true}, CmdDown},
      {{.Left = true, .Right = true}, CmdLeft},
      {{.Up = true, .Down = true, .Left = true, .Right = true}, CmdUp},
      {{.Bomb = true}, 0x15},
      {{.Up = true, .Bomb = true}, 0x12},
      {{.Right = true, .Bomb = true}, 0x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.Keys.Up << c.Keys.Down << c.Keys.Left << c.Keys.Right << c.Keys.Bomb);
    EXPECT_EQ(ChooseCommand(c.Keys), c.Command);
  }
}

// One `KeyState` is carried through every step, so each expectation depends on all the events
// before it.
TEST(KeyStateUpdate, FollowsPressesAndReleasesOfTheFiveKeysOnly) {
  KeyState keys;
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_UP);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_LEFT);
  EXPECT_EQ(ChooseCommand(keys), CmdUp);
  ApplyKeyEvent(keys, SDL_KEYUP, SDLK_UP);
  EXPECT_EQ(ChooseCommand(keys), CmdLeft);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_LCTRL);  // the left Ctrl drops nothing
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_SPACE);
  // Only key-down and key-up events count: a mouse-button event that carries the right Ctrl's code
  // leaves the bomb off.
  ApplyKeyEvent(keys, SDL_MOUSEBUTTONDOWN, SDLK_RCTRL);
  EXPECT_EQ(ChooseCommand(keys), CmdLeft);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_RCTRL);
  EXPECT_EQ(ChooseCommand(keys), CmdLeft | BombBit);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_RCTRL);  // a second press changes nothing
  ApplyKeyEvent(keys, SDL_KEYUP, SDLK_RCTRL);
  ApplyKeyEvent(keys, SDL_KEYUP, SDLK_LEFT);
  EXPECT_EQ(ChooseCommand(keys), CmdIdle);
}

// Slot 3 is set by hand, so every datagram must end with 3 without any join.
TEST(InputSender, SendsTheHeldKeysEvery100MsAndLeavesOnQuit) {
  using bg::testing::Bytes;
  bg::testing::UdpPeer server;
  auto client = std::make_unique<ClientState>();
  ASSERT_TRUE(client->Seats[0].Link.Open());
  ASSERT_TRUE(client->Seats[0].Link.Bind(bg::testing::Loopback(0)));
  client->Seats[0].Link.ServerAddress = server.Address();
  client->Seats[0].Link.OwnSlot = 3;
  client->Seats[0].Playing = true;
  client->KeyMutex = SDL_CreateMutex();

  std::thread sender(RunInputSender, client.get());
  EXPECT_EQ(server.Receive(2000), (Bytes{CmdIdle, 3}));
  auto first = std::chrono::steady_clock::now();
  EXPECT_EQ(server.Receive(2000), (Bytes{CmdIdle, 3}));
  auto period = std::chrono::steady_clock::now() - first;
  // The second datagram is timed from the first, and the bound is 90 ms rather than 100 ms to
  // allow for scheduling.
  EXPECT_GE(period, std::chrono::milliseconds(90));

  UpdateKeyState(client->KeyMutex, client->Seats[0].Held.Keys, SDL_KEYDOWN, SDLK_UP);
  UpdateKeyState(client->KeyMutex, client->Seats[0].Held.Keys, SDL_KEYDOWN, SDLK_RCTRL);
  // Idle datagrams sent before the sender reads the new keys are skipped; up to ten seconds is
  // allowed for Up with the bomb to appear.
  EXPECT_EQ(server.ReceiveUntil(
                [](const Bytes& d) {
                  return d == Bytes{0x12, 3};
                },
                10000),
            (Bytes{0x12, 3}));

  client->QuitFlag.store(true);
  sender.join();
  Bytes last;
  while (auto d = server.Receive(200)) last = *d;
  EXPECT_EQ(last, (Bytes{CmdQuit, 3})) << "the leave is the last datagram";

  client->Seats[0].Link.Close();
  SDL_DestroyMutex(client->KeyMutex);
}
