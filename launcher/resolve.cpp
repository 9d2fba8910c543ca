/*
 * Checks text that names a host and turns a host name into the dotted IPv4 address the client
 * takes. ParseHostAndPort splits the text at the first colon and sends the head either to the
 * dotted-address parser or to IsHostName. ResolveHost passes numeric text through unchanged.
 * Otherwise it asks getaddrinfo for IPv4, and asks for IPv6 only when no IPv4 address came back,
 * gathering both results into one LookupAnswer. JudgeLookup then turns that answer into the first
 * IPv4 address or into one line for the player.
 */
#include "launcher/resolve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "launcher/command_line.h"
#include "protocol/text.h"
#include "protocol/udp.h"

namespace bg::launcher {
namespace {

constexpr std::size_t MaxHostName = 253;
constexpr std::size_t MaxLabel = 63;

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsHostName(const std::string& text) {
  if (text.empty() || text.size() > MaxHostName) return false;
  std::size_t label = 0;
  // The loop runs one step past the end so that the last label is closed as if at a dot: "a.b."
  // passes, while ".a", "a..b" and "." fail.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      // A trailing dot (a fully qualified name) is allowed, an empty label not.
      if (label == 0 && !(i == text.size() && i > 0)) return false;
      label = 0;
      continue;
    }
    if (!IsNameCharacter(text[i]) || ++label > MaxLabel) return false;
  }
  return true;
}

bool LooksNumeric(const std::string& text) {
  in_addr ignored{};
  // Digits and dots alone, or anything inet_aton accepts (such as hex or fewer parts), count as
  // numeric; empty text counts too, so all of these go to the strict dotted parser and are never
  // looked up as names.
  return text.find_first_not_of("0123456789.") == std::string::npos ||
         inet_aton(text.c_str(), &ignored) != 0;
}

// Asks for one family; found addresses go to answer.
int Ask(const std::string& name, int family, LookupAnswer& answer) {
  addrinfo hints{};
  hints.ai_family = family;
  // Only datagram sockets are asked for, as the game plays over UDP.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (result != 0) return result;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    // The length is checked before the cast; an IPv6 answer only sets the flag, since its address
    // is never used.
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      answer.IPv4.push_back(in->sin_addr.s_addr);
    } else if (a->ai_family == AF_INET6) {
      answer.IPv6 = true;
    }
  }
  freeaddrinfo(found);
  return 0;
}

// A name with no address in the family asked for counts as not found; EAI_AGAIN is the temporary
// failure the player may retry.
LookupOutcome OutcomeOf(int result) {
  switch (result) {
    case 0: return LookupOutcome::Found;
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return LookupOutcome::NoSuchName;
    case EAI_AGAIN: return LookupOutcome::TryAgain;
    default: return LookupOutcome::Failed;
  }
}

}  // namespace

bool ParseHostAndPort(const std::string& text, std::string& host, int& port, std::string* error) {
  // With no colon the whole text is the head and the port is left untouched.
  const std::size_t colon = text.find(':');
  const std::string head = text.substr(0, colon);
  if (LooksNumeric(head)) {
    if (!ParseDottedAddress(head, error)) return false;
  } else if (!IsHostName(head)) {
    if (error)
      *error = QuotedText(head, 40, ShownOn::Font) +
               " is neither a dotted address such as 192.168.1.20 nor a host name";
    return false;
  }
  // host is assigned only after the port has parsed, so on any failure host keeps its old value.
  if (colon != std::string::npos && !ParsePort(text.substr(colon + 1), port, error)) return false;
  host = head;
  return true;
}

Resolution JudgeLookup(const std::string& name, const LookupAnswer& answer) {
  Resolution r;
  const std::string quoted = QuotedText(name, 40, ShownOn::Font);
  // An IPv4 address wins; otherwise the IPv6 line comes before the outcome lines, because the IPv6
  // ask can succeed even when the IPv4 ask found nothing.
  if (answer.Outcome == LookupOutcome::Found && !answer.IPv4.empty()) {
    r.Ok = true;
    r.Dotted = DottedAddress(answer.IPv4.front());
  } else if (answer.IPv6) {
    r.Problem = quoted +
                " has only IPv6 addresses and the game plays over IPv4: ask the host "
                "for a dotted address such as 203.0.113.7";
  } else if (answer.Outcome == LookupOutcome::TryAgain) {
    r.Problem = quoted +
                " could not be looked up now (no answer from the name server): "
                "try again, or use a dotted address";
  } else if (answer.Outcome == LookupOutcome::Failed) {
    r.Problem = quoted + " could not be looked up: use a dotted address such as 203.0.113.7";
  } else {
    r.Problem = quoted +
                " was not found: check the spelling, or ask the host for a dotted "
                "address such as 203.0.113.7";
  }
  return r;
}

Resolution ResolveHost(const std::string& host) {
  if (LooksNumeric(host)) {
    Resolution r;
    r.Ok = ParseDottedAddress(host, &r.Problem);
    if (r.Ok) r.Dotted = host;
    return r;
  }
  LookupAnswer answer;
  // Outcome reflects only the IPv4 ask; the IPv6 ask's result code is dropped.
  answer.Outcome = OutcomeOf(Ask(host, AF_INET, answer));
  // Only to say why a name cannot be used.
  if (answer.IPv4.empty()) Ask(host, AF_INET6, answer);
  return JudgeLookup(host, answer);
}

}  // namespace bg::launcher
