// The client's socket layer (its own namespace: the server has one too): one blocking IPv4 UDP socket, bound to the
// machine's first own address, that sends to and hears only the server.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace bg::udp {

// Starts the platform's socket layer; nothing to do on POSIX systems.
bool StartSocketLayer();
// A new UDP socket, or -1.
int OpenSocket();
// Shuts the socket down, waking a thread blocked in its receive, and closes it.
void CloseSocket(int socket);

// The first address of this machine's host name, as dotted text.
bool FindOwnAddress(std::string& dotted);
// Address and port from dotted text; no name look-up.
sockaddr_in MakeAddress(const std::string& dotted, std::uint16_t port);
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b);

// The address the socket is bound to: the machine's first own address, except
// where that is a loopback address (a host name that resolves to 127.0.1.1,
// as on many Debian systems) and the server is not: a socket bound there can
// never reach another machine, so it is bound to every address instead.
std::string BindAddressFor(const std::string& own, const std::string& server);
bool BindSocket(int socket, const std::string& dotted, std::uint16_t port);
// Fire and forget: the result is not looked at.
void SendDatagram(int socket, const sockaddr_in& to, const std::uint8_t* data, std::size_t len);
// One blocking receive of at most MaxDatagram bytes (a longer datagram is
// cut); the length received, or -1 when the receive fails.
int ReceiveDatagram(int socket, std::uint8_t* buffer, sockaddr_in& from);

enum class JoinResult { Accepted, Refused, NoAnswer };
// Waits up to timeoutMs for the first datagram from server and reads it as
// the JoinReply; datagrams from anyone else are dropped.
JoinResult WaitForJoinReply(int socket, const sockaddr_in& server, int timeoutMs, std::uint8_t& slot);

}  // namespace bg::udp
