// The UDP layer of the browser build: the page's one "socket" is its
// WebSocket to blastgridweb, which sends each message on to the game server
// as one datagram from a UDP socket of this player's own, and each reply
// back as one message. So the client's shared link sends through here
// unchanged; replies arrive by the WebSocket's callback in web/main.cpp,
// never by a receive that would block the page.
#include <emscripten/websocket.h>

#include "protocol/udp.h"

namespace bg::udp {

// The shell opens the WebSocket and hands its handle to the link.
Socket Open() { return NoSocket; }
bool Bind(Socket, const Endpoint&) { return true; }
void Close(Socket socket) {
  if (socket > 0) emscripten_websocket_close(socket, 1000, "leaving");
}

// The bridge knows the one server it serves: `to` is not needed.
void Send(Socket socket, const Endpoint&, const std::uint8_t* data, std::size_t len) {
  if (socket > 0 && len > 0)
    emscripten_websocket_send_binary(socket, const_cast<std::uint8_t*>(data),
                                     static_cast<std::uint32_t>(len));
}

long Receive(Socket, std::uint8_t*, std::size_t, Endpoint&, int) { return ReceiveFailed; }

}  // namespace bg::udp
