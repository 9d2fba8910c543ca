// Asking servers what their games are like (the info query of
// protocol/info.h) for the LAN list, the favourites and the check of a typed
// address. InfoBook decides: whom to ask when, which answer belongs to which
// question, the ping, who stays silent. InfoAsker is its socket.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/info.h"
#include "protocol/udp.h"

namespace bg::launcher {

// What is known of one server.
struct Probe {
  Endpoint Where;
  GameInfo Info;
  bool Answered = false;  // an answer came in the last round, or ever before it
  bool Silent = false;    // the last round went unanswered for SilentMs
  int PingMs = -1;        // the last round's time to its first answer
};

class InfoBook {
 public:
  static constexpr std::uint32_t RoundMs = 2000;   // a new round of questions
  static constexpr std::uint32_t SilentMs = 1500;  // no answer by then: silent

  // The servers to ask; the others are forgotten. Ones new to the book are
  // asked at the next Due.
  void Watch(const std::vector<Endpoint>& servers);
  // The queries due at now: each server once a round, and at once for the
  // names an answer could not hold. Appends (to, query) pairs to out.
  struct Query {
    Endpoint To;
    std::uint8_t Bytes[InfoQuerySize];
  };
  void Due(std::uint32_t now, std::vector<Query>& out);
  // A received datagram; true when it was an answer we were waiting for.
  bool Take(const Endpoint& from, const std::uint8_t* data, std::size_t len, std::uint32_t now);

  const Probe* Find(const Endpoint& where) const;
  const std::vector<Probe>& Probes() const { return probes_; }
  // Whether anything shown changed since the last call.
  bool TakeChange();

 private:
  struct Entry {
    std::uint16_t Token = 0;
    std::uint32_t AskedAt = 0;
    bool Asked = false;  // a round is under way
    bool Heard = false;  // this round brought an answer
    int FollowUp = -1;   // the slot to ask from next in this round; -1 none
  };
  std::vector<Probe> probes_;
  std::vector<Entry> entries_;
  std::uint16_t nextToken_ = 1;
  bool changed_ = false;
};

// The socket: Poll sends what the book has due and reads every answer waiting.
class InfoAsker {
 public:
  InfoAsker();
  ~InfoAsker();
  InfoAsker(const InfoAsker&) = delete;
  InfoAsker& operator=(const InfoAsker&) = delete;

  InfoBook& Book() { return book_; }
  void Poll(std::uint32_t now);

 private:
  udp::Socket socket_ = udp::NoSocket;
  InfoBook book_;
};

}  // namespace bg::launcher
