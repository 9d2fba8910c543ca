// Joining from afar: the player may name the host by a host name, but the
// client takes only a dotted IPv4 address, so the launcher looks the name up
// and hands the client the address it found. The verdict on what the
// look-up found is a pure function, so tests need no name server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bg::launcher {

// "HOST" or "HOST:PORT", HOST a dotted address or a host name (letters,
// digits, '-' and '.', labels of at most 63 characters, 253 in all). Text
// made only of digits and dots must be a whole dotted address, and so must
// anything the C library would read as a number (0x7f.1): those are no
// names. The port stays as given when absent.
bool ParseHostAndPort(const std::string& text, std::string& host, int& port, std::string* error);

enum class LookupOutcome { Found, NoSuchName, TryAgain, Failed };

struct LookupAnswer {
  LookupOutcome Outcome = LookupOutcome::Failed;
  std::vector<std::uint32_t> IPv4;  // in network order, as the resolver ranked them
  bool IPv6 = false;                // the name has IPv6 addresses
};

struct Resolution {
  bool Ok = false;
  std::string Dotted;   // the address to give the client
  std::string Problem;  // one line for the player
};

// The first IPv4 address, or the line that says why there is none.
Resolution JudgeLookup(const std::string& name, const LookupAnswer& answer);

// A dotted address as it stands; a name through getaddrinfo (IPv4, then
// IPv6 only to say why it cannot be used).
Resolution ResolveHost(const std::string& host);

}  // namespace bg::launcher
