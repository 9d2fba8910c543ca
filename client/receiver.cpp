#include "client/receiver.h"

#include <cstdlib>
#include <string>

#include "client/client.h"
#include "client/client_net.h"
#include "client/scale.h"
#include "client/window.h"

namespace bg {

namespace {

void PresentFrame(ClientState& client) {
  SDL_mutexP(client.RenderMutex);
  if (client.WindowWidth > 0 && client.WindowHeight > 0) {
    PresentFrameInWindow(client, client.Render.FrameSurface);
    UpdateWindow(client);
  }
  SDL_mutexV(client.RenderMutex);
}

}  // namespace

int RunReceiver(void* clientPointer) {
  ClientState& client = *static_cast<ClientState*>(clientPointer);
  MixerCues cues(client.Audio);
  client.Render.SoundEffectsOn = client.Settings.SoundEffectsOn;
  client.Render.MusicOn = client.Settings.MusicOn;
  client.Render.MessagesOn = client.Preferences.Messages;
  SetUpFrame(client.Render, client.Pictures);
  std::uint8_t datagram[MaxDatagram];
  while (!client.QuitFlag.load()) {
    sockaddr_in from;
    int len = udp::ReceiveDatagram(client.Socket, datagram, from);
    // The main thread closes the socket at shutdown; that receive ends us.
    if (client.QuitFlag.load()) break;
    // These end the process at once, from this thread: _Exit runs no exit
    // handlers or destructors under the feet of the main and audio threads.
    if (len < 0) std::_Exit(ExitReceiveFailed);
    if (!udp::SameAddress(from, client.ServerAddress)) continue;
    // The chat line belongs to the main thread; a copy is drawn.
    std::string draft;
    bool typing = false;
    if (client.Render.MessagesOn) {
      SDL_mutexP(client.KeyMutex);
      typing = client.Chat.open;
      if (typing) draft = client.Chat.text;
      SDL_mutexV(client.KeyMutex);
    }
    HandleDatagram(client.Render, client.Pictures, datagram, static_cast<std::size_t>(len), &cues, SDL_GetTicks(),
                   typing ? &draft : nullptr);
    if (PresentDue(client.Render, SDL_GetTicks())) PresentFrame(client);
  }
  return 0;
}

}  // namespace bg
