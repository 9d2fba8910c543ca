#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "client.h"
#include "input.h"
#include "client_net.h"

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
    SCOPED_TRACE(::testing::Message() << c.keys.up << c.keys.down << c.keys.left << c.keys.right << c.keys.bomb);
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

namespace {

// A UDP socket on loopback at a port the kernel picks.
int BoundSocket(sockaddr_in& address) {
  int s = udp::OpenSocket();
  EXPECT_GE(s, 0);
  EXPECT_TRUE(udp::BindSocket(s, "127.0.0.1", 0));
  socklen_t len = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &len);
  return s;
}

// The next datagram within timeoutMs, or an empty vector.
std::vector<std::uint8_t> Next(int s, int timeoutMs) {
  pollfd ready{s, POLLIN, 0};
  if (poll(&ready, 1, timeoutMs) <= 0) return {};
  std::uint8_t buffer[64];
  ssize_t n = recv(s, buffer, sizeof buffer, 0);
  return n < 0 ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(buffer, buffer + n);
}

}  // namespace

TEST(InputSender, SendsTheHeldKeysEvery100MsAndLeavesOnQuit) {
  sockaddr_in serverAddress{}, clientAddress{};
  int server = BoundSocket(serverAddress);
  auto client = std::make_unique<ClientState>();
  client->Socket = BoundSocket(clientAddress);
  client->ServerAddress = serverAddress;
  client->OwnSlot = 3;
  client->KeyMutex = SDL_CreateMutex();

  std::thread sender(RunInputSender, client.get());
  EXPECT_EQ(Next(server, 2000), (std::vector<std::uint8_t>{CmdIdle, 3}));
  auto first = std::chrono::steady_clock::now();
  EXPECT_EQ(Next(server, 2000), (std::vector<std::uint8_t>{CmdIdle, 3}));
  auto period = std::chrono::steady_clock::now() - first;
  EXPECT_GE(period, std::chrono::milliseconds(90));

  UpdateKeyState(client->KeyMutex, client->Keys, SDL_KEYDOWN, SDLK_UP);
  UpdateKeyState(client->KeyMutex, client->Keys, SDL_KEYDOWN, SDLK_RCTRL);
  std::vector<std::uint8_t> got;
  for (int i = 0; i < 5 && got != std::vector<std::uint8_t>{0x12, 3}; ++i) got = Next(server, 2000);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x12, 3}));

  client->QuitFlag.store(true);
  sender.join();
  std::vector<std::uint8_t> last;
  for (auto d = Next(server, 200); !d.empty(); d = Next(server, 200)) last = d;
  EXPECT_EQ(last, (std::vector<std::uint8_t>{CmdQuit, 3})) << "the leave is the last datagram";

  udp::CloseSocket(client->Socket);
  close(server);
  SDL_DestroyMutex(client->KeyMutex);
}
