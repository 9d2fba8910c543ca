#include "core.h"

#include <cstdio>
#include <cstdlib>

namespace bg {

int StdRandom::Rand() { return std::rand(); }

std::string DottedAddress(std::uint32_t address) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&address);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

ServerCore::ServerCore(const ServerSettings& settings, ServerSink& sink, RandomSource& random)
    : Settings(settings), sink_(sink), random_(random) {
  for (int i = 0; i < SlotCount; ++i) Slots[i].StatusCache[1] = static_cast<std::uint8_t>(i);
}

// The receive loop's handling steps and the connection rules come here.
bool ServerCore::HandleDatagram(const std::uint8_t*, std::size_t, const Endpoint&, std::uint32_t) {
  return true;
}
bool ServerCore::CheckSender(const std::uint8_t*, std::size_t, const Endpoint&) const { return false; }
void ServerCore::RelayChat(const std::uint8_t*, std::size_t) {}
bool ServerCore::JoinPlayer(const JoinRequest&) { return false; }
bool ServerCore::LeavePlayer(int) { return true; }
void ServerCore::SendNewcomerSync(int) {}
void ServerCore::SendStatusReply(int) {}
void ServerCore::RemoveSilentPlayer(int) {}
void ServerCore::PostKillMessage(int, int) {}
void ServerCore::SendPendingMessage() {}
void ServerCore::SendToSender(const std::uint8_t*, std::size_t) {}
void ServerCore::SendToAll(const std::uint8_t*, std::size_t) {}

}  // namespace bg
