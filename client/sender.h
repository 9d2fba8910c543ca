// The input sender thread: every 100 ms each player's command, chosen from
// the held keys and the gamepad, goes to the server through the player's
// link; the leave goes once at the end.
#pragma once

namespace bg {

// Thread routine; client is the ClientState. Returns 0 after sending the leave.
int RunInputSender(void* client);

}  // namespace bg
