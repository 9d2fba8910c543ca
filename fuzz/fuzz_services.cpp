// Fuzz target: what the launcher makes of the services the LAN announces
// (names, TXT records, addresses, ports, and the order in which the daemon
// tells of them), down to the rows the menu draws and the name it announces.
//
// Input layout: a sequence of events, each one byte of kind then its fields.
//   kind % 4 == 0  a service appears: a name (see below)
//   kind % 4 == 1  a service goes: a name
//   kind % 4 == 2  the next services to resolve are asked for, and each is
//                  answered from the input: byte 0 picks found or failed;
//                  found takes 4 address bytes (network order), 2 port bytes
//                  and a TXT record (1 byte count, each 1 byte length + bytes)
//   kind % 4 == 3  the table is cleared (the daemon went away)
// A name is one byte n: below 128 one of eight fixed names (so services come
// and go again), else n - 128 raw bytes.
//
// Checked: the caps (services, open resolvers, games); every game listed
// resolved to a joinable address and port; the list is sorted without
// repeats; each menu row is printable ASCII; each name cut for an
// announcement is valid UTF-8 within 63 bytes, and each cut for the client
// ends where a character ends.
#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "launcher/menu.h"
#include "launcher/services.h"
#include "protocol/protocol.h"
#include "protocol/udp.h"
#include "protocol/utf8.h"

using namespace bg::launcher;

namespace {

std::string Name(bgfuzz::InputReader& in) {
  const std::uint8_t n = in.Byte();
  if (n < 128) return "Game " + std::to_string(n % 8);
  std::string name(n - 128u, '\0');
  name.resize(in.Take(reinterpret_cast<std::uint8_t*>(name.data()), name.size()));
  return name;
}

void CheckName(const std::string& name) {
  const std::string announced = bg::Utf8Valid(name, MaxServiceName);
  FUZZ_CHECK(announced.size() <= MaxServiceName, "%zu bytes announced", announced.size());
  FUZZ_CHECK(g_utf8_validate(announced.data(), static_cast<gssize>(announced.size()), nullptr),
             "announced name is not UTF-8");
  const std::string cut = bg::Utf8Cut(name, bg::MaxClientName);
  FUZZ_CHECK(cut.size() <= bg::MaxClientName && name.compare(0, cut.size(), cut) == 0,
             "the cut is no head of the name");
  if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    FUZZ_CHECK(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr),
               "a UTF-8 name was cut inside a character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bgfuzz::InputReader in(data, size);
  ServiceTable table;
  while (!in.Done()) {
    const std::uint8_t kind = in.Byte();
    switch (kind % 4) {
      case 0:
      case 1: {
        const ServiceKey key{kind >> 6, 0, Name(in), "local"};
        CheckName(key.Name);
        if (kind % 4 == 0) table.Add(key);
        else table.Remove(key);
        break;
      }
      case 2:
        for (const ServiceKey& key : table.NextToResolve()) {
          if (in.Byte() % 2) {
            table.Failed(key);
            continue;
          }
          std::uint32_t address = 0;
          in.Take(reinterpret_cast<std::uint8_t*>(&address), 4);
          const int port = in.Byte() << 8 | in.Byte();
          std::vector<std::string> text(in.Byte() % 8);
          for (std::string& t : text) t = Name(in);
          table.Resolved(key, address, port, text);
        }
        break;
      case 3: table.Clear(); break;
    }
    FUZZ_CHECK(table.Size() <= MaxServices, "%zu services", table.Size());
    FUZZ_CHECK(table.Resolving() <= MaxResolving, "%zu resolving", table.Resolving());
    FUZZ_CHECK(table.Games().size() <= MaxGames, "%zu games", table.Games().size());
  }
  MenuState state;
  state.Screen = Screen::Network;
  SetGames(state, table.Games());
  for (std::size_t i = 0; i < table.Games().size(); ++i) {
    const Game& g = table.Games()[i];
    std::uint32_t address = 0;
    FUZZ_CHECK(bg::udp::ParseDotted(g.Address, address) && JoinableAddress(address), "listed at %s",
               g.Address.c_str());
    FUZZ_CHECK(g.Port > 0 && g.Port <= 65535, "port %d", g.Port);
    if (i > 0) FUZZ_CHECK(table.Games()[i - 1].Name <= g.Name, "the list is not in order");
    if (i > 0) FUZZ_CHECK(!(table.Games()[i - 1] == g), "a game listed twice");
  }
  for (const std::string& row : Rows(state))
    for (unsigned char c : row) FUZZ_CHECK(c >= 0x20 && c < 0x7F, "byte %d in a row", c);
  return 0;
}
