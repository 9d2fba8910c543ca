// The receive-and-render thread: every datagram from the server is applied
// to the off-screen surfaces, composed into a frame and, at most every
// 51 ms, presented scaled into the window.
#pragma once

namespace bg {

// Thread routine; client is the ClientState. Returns 0 when the receive
// fails during shutdown; ends the process with -100 on a failed receive
// otherwise and with -101 on a record type outside 5..12.
int RunReceiver(void* client);

}  // namespace bg
