#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/input.h"
#include "tests/support/udp_peer.h"

using namespace bg;

TEST(ChooseCommand, Table) {
  struct Case {
    KeyState keys;
    std::uint8_t command;
  } cases[] = {
      {{}, CmdIdle},
      {{.up = true}, CmdUp},
      {{.down = true}, CmdDown},
      {{.left = true}, CmdLeft},
      {{.right = true}, CmdRight},
      {{.up = true, .left = true}, CmdUp},
      {{.down = true, .right = true}, CmdDown},
      {{.left = true, .right = true}, CmdLeft},
      {{.up = true, .down = true, .left = true, .right = true}, CmdUp},
      {{.bomb = true}, 0x15},
      {{.up = true, .bomb = true}, 0x12},
      {{.right = true, .bomb = true}, 0x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.keys.up << c.keys.down << c.keys.left << c.keys.right << c.keys.bomb);
    EXPECT_EQ(ChooseCommand(c.keys), c.command);
  }
}

TEST(KeyStateUpdate, FollowsPressesAndReleasesOfTheFiveKeysOnly) {
  KeyState keys;
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_UP);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_LEFT);
  EXPECT_EQ(ChooseCommand(keys), CmdUp);
  ApplyKeyEvent(keys, SDL_KEYUP, SDLK_UP);
  EXPECT_EQ(ChooseCommand(keys), CmdLeft);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_LCTRL);  // the left Ctrl drops nothing
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_SPACE);
  ApplyKeyEvent(keys, SDL_MOUSEBUTTONDOWN, SDLK_RCTRL);
  EXPECT_EQ(ChooseCommand(keys), CmdLeft);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_RCTRL);
  EXPECT_EQ(ChooseCommand(keys), CmdLeft | BombBit);
  ApplyKeyEvent(keys, SDL_KEYDOWN, SDLK_RCTRL);  // a second press changes nothing
  ApplyKeyEvent(keys, SDL_KEYUP, SDLK_RCTRL);
  ApplyKeyEvent(keys, SDL_KEYUP, SDLK_LEFT);
  EXPECT_EQ(ChooseCommand(keys), CmdIdle);
}

TEST(InputSender, SendsTheHeldKeysEvery100MsAndLeavesOnQuit) {
  using bg::testing::Bytes;
  bg::testing::UdpPeer server;
  auto client = std::make_unique<ClientState>();
  client->Socket = udp::Open();
  ASSERT_TRUE(udp::Bind(client->Socket, bg::testing::Loopback(0)));
  client->ServerAddress = server.Address();
  client->OwnSlot = 3;
  client->KeyMutex = SDL_CreateMutex();

  std::thread sender(RunInputSender, client.get());
  EXPECT_EQ(server.Receive(2000), (Bytes{CmdIdle, 3}));
  auto first = std::chrono::steady_clock::now();
  EXPECT_EQ(server.Receive(2000), (Bytes{CmdIdle, 3}));
  auto period = std::chrono::steady_clock::now() - first;
  EXPECT_GE(period, std::chrono::milliseconds(90));

  UpdateKeyState(client->KeyMutex, client->Keys, SDL_KEYDOWN, SDLK_UP);
  UpdateKeyState(client->KeyMutex, client->Keys, SDL_KEYDOWN, SDLK_RCTRL);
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

  udp::Close(client->Socket);
  SDL_DestroyMutex(client->KeyMutex);
}
