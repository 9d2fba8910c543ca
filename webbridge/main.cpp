// blastgridweb: serves the browser client's page and files, and relays each
// browser player's WebSocket messages to the game server as datagrams from a
// UDP socket of that player's own, and the server's datagrams back as
// messages. The decisions are webbridge/core's; this file only moves bytes.
#include <libwebsockets.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "protocol/udp.h"
#include "webbridge/core.h"
#include "webbridge/options.h"

using namespace bg;
using namespace bg::web;

namespace {

#ifndef BLASTGRID_WEB_ROOT
#define BLASTGRID_WEB_ROOT "/usr/share/games/blastgrid/web"
#endif

constexpr int ExitBadOptions = 2;
constexpr int ExitNoContext = 1;
// How often silent browsers are looked for.
constexpr lws_usec_t SweepUs = 1000 * LWS_US_PER_MS;

// Only the low 32 bits of the steady clock are kept; they wrap after about 49.7 days, which core's
// unsigned differences absorb.
std::uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// One browser player: its WebSocket, its own UDP socket toward the server
// and the replies that wait to be written.
struct Session {
  lws* Socket = nullptr;
  lws* UdpHandle = nullptr;
  udp::Socket Udp = udp::NoSocket;
  MessageAssembler Assembler;
  Peer Standing;
  // A ring of replies, each with LWS_PRE bytes of room in front for lws.
  struct Reply {
    // Each slot holds one whole datagram after the lws header room, so lws_write can be handed
    // Bytes + LWS_PRE directly.
    std::uint8_t Bytes[LWS_PRE + MaxDatagram];
    std::size_t Length;
  };
  // Holds MaxQueuedReplies slots. Head is the oldest unwritten reply and Standing.Queued counts
  // the replies from there on, so the newest is at (Head + Queued - 1) modulo the capacity.
  std::unique_ptr<Reply[]> Replies;
  std::size_t Head = 0;
};

struct Bridge {
  BridgeOptions Options;
  Endpoint Server;
  lws_vhost* Vhost = nullptr;
  lws_context* Context = nullptr;
  // Keyed by the browser's lws handle. Each Session sits behind a unique_ptr, so its address,
  // stored as the UDP handle's opaque user data, stays put when the map rehashes.
  std::unordered_map<lws*, std::unique_ptr<Session>> Sessions;
  lws_sorted_usec_list_t Sweep{};
};

Bridge* TheBridge = nullptr;  // for the signal handler and the timer only
volatile std::sig_atomic_t Stopping = 0;

// The close is only requested. lws kills the connection later and the session is erased in
// LWS_CALLBACK_CLOSED, so this may be called while looping over Sessions.
void EndSession(lws* socket, lws_close_status status) {
  lws_close_reason(socket, status, nullptr, 0);
  lws_set_timeout(socket, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
}

void SweepSilent(lws_sorted_usec_list_t* sul) {
  // Sweep is embedded in Bridge, so the timer's list node leads back to its owner.
  Bridge& bridge = *lws_container_of(sul, Bridge, Sweep);
  const std::uint32_t now = NowMs();
  for (auto& [socket, session] : bridge.Sessions)
    if (IsSilent(session->Standing, bridge.Options.Limits, now))
      EndSession(socket, LWS_CLOSE_STATUS_GOINGAWAY);
  // The timer fires once per schedule; rescheduling here keeps the sweep running every second.
  lws_sul_schedule(bridge.Context, 0, &bridge.Sweep, SweepSilent, SweepUs);
}

Session* SessionOf(Bridge& bridge, lws* socket) {
  auto found = bridge.Sessions.find(socket);
  return found == bridge.Sessions.end() ? nullptr : found->second.get();
}

bool OpenSession(Bridge& bridge, lws* socket) {
  // A false return makes OnBrowser refuse the established connection.
  if (!Admit(bridge.Options.Limits, bridge.Sessions.size())) return false;
  auto session = std::make_unique<Session>();
  session->Socket = socket;
  session->Standing = NewPeer(bridge.Options.Limits, NowMs());
  // Until the emplace below, only this local owns the session, so each early false return frees
  // it.
  session->Replies = std::make_unique<Session::Reply[]>(bridge.Options.Limits.MaxQueuedReplies);
  session->Udp = udp::Open();
  if (session->Udp == udp::NoSocket) return false;
  // A server on loopback is reached from a loopback-bound socket, and any other server from every
  // address. Port 0 lets the system choose this browser's own port.
  const std::uint32_t bindAddress =
      bridge.Server.Address == udp::LoopbackAddress() ? udp::LoopbackAddress() : udp::AnyAddress;
  if (!udp::Bind(session->Udp, {bindAddress, 0})) {
    udp::Close(session->Udp);
    return false;
  }
  // lws watches the UDP socket beside the WebSockets, as a child of this
  // browser's connection: it closes with it.
  lws_sock_file_fd_type descriptor;
  descriptor.filefd = session->Udp;
  // The name matches the second entry of Protocols, so this handle's events go to OnServerSocket.
  session->UdpHandle = lws_adopt_descriptor_vhost(bridge.Vhost, LWS_ADOPT_RAW_FILE_DESC, descriptor,
                                                  "blastgrid-udp", socket);
  if (!session->UdpHandle) {
    udp::Close(session->Udp);
    return false;
  }
  // Links the UDP handle back to its session. OnBrowser clears the link on close, and
  // OnServerSocket then sees null.
  lws_set_opaque_user_data(session->UdpHandle, session.get());
  bridge.Sessions.emplace(socket, std::move(session));
  return true;
}

void Relay(Bridge& bridge, Session& session, const std::uint8_t* data, std::size_t len, bool first,
           bool final, bool binary) {
  // Only a whole binary message goes on; a message that is too long, or a text message, ends the
  // connection with a matching close status.
  switch (session.Assembler.Feed(data, len, first, final, binary)) {
    case MessageAssembler::Outcome::Pending: return;
    case MessageAssembler::Outcome::TooLong:
      EndSession(session.Socket, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE);
      return;
    case MessageAssembler::Outcome::NotBinary:
      EndSession(session.Socket, LWS_CLOSE_STATUS_UNACCEPTABLE_OPCODE);
      return;
    case MessageAssembler::Outcome::Complete: break;
  }
  // Dropped messages, whether over the rate or empty, go nowhere, and the browser is not told.
  switch (OnMessage(session.Standing, bridge.Options.Limits, session.Assembler.Length(), NowMs())) {
    case Inbound::Relay:
      udp::Send(session.Udp, bridge.Server, session.Assembler.Message(),
                session.Assembler.Length());
      break;
    case Inbound::Drop: break;
    case Inbound::Close: EndSession(session.Socket, LWS_CLOSE_STATUS_POLICY_VIOLATION); break;
  }
}

void ReadReplies(Bridge& bridge, Session& session) {
  std::uint8_t datagram[MaxDatagram];
  for (;;) {
    Endpoint from;
    // Drains every waiting datagram and stops at the first negative result.
    const long n = udp::Receive(session.Udp, datagram, sizeof datagram, from, 0);
    if (n < 0) return;
    // Datagrams from any other endpoint are discarded without being counted against the queue.
    if (!(from == bridge.Server)) continue;
    // A full queue ends the browser rather than overwriting the oldest unwritten reply.
    if (OnReply(session.Standing, bridge.Options.Limits) == Outbound::Close) {
      EndSession(session.Socket, LWS_CLOSE_STATUS_POLICY_VIOLATION);
      return;
    }
    const std::size_t capacity = bridge.Options.Limits.MaxQueuedReplies;
    // OnReply has already counted this reply, hence the -1. With Head 63, capacity 64 and Queued
    // now 2, the slot is 0.
    Session::Reply& slot = session.Replies[(session.Head + session.Standing.Queued - 1) % capacity];
    std::memcpy(slot.Bytes + LWS_PRE, datagram, static_cast<std::size_t>(n));
    slot.Length = static_cast<std::size_t>(n);
    // Writing waits until lws reports the browser writable; WriteReply then sends one reply per
    // callback.
    lws_callback_on_writable(session.Socket);
  }
}

int WriteReply(Bridge& bridge, Session& session) {
  if (session.Standing.Queued == 0) return 0;
  Session::Reply& slot = session.Replies[session.Head];
  // A short or failed write returns -1, which makes lws close the connection.
  if (lws_write(session.Socket, slot.Bytes + LWS_PRE, slot.Length, LWS_WRITE_BINARY) <
      static_cast<int>(slot.Length))
    return -1;
  session.Head = (session.Head + 1) % bridge.Options.Limits.MaxQueuedReplies;
  OnWritten(session.Standing);
  // Asks again while replies remain, since each callback writes only one.
  if (session.Standing.Queued > 0) lws_callback_on_writable(session.Socket);
  return 0;
}

int OnBrowser(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
  Bridge& bridge = *TheBridge;
  switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      // Refusing here, before the WebSocket handshake completes, keeps a connection past the limit
      // from becoming a session.
      return Admit(bridge.Options.Limits, bridge.Sessions.size()) ? 0 : 1;
    case LWS_CALLBACK_ESTABLISHED: return OpenSession(bridge, wsi) ? 0 : -1;
    case LWS_CALLBACK_RECEIVE:
      if (Session* session = SessionOf(bridge, wsi))
        Relay(bridge, *session, static_cast<const std::uint8_t*>(in), len,
              lws_is_first_fragment(wsi) != 0, lws_is_final_fragment(wsi) != 0,
              lws_frame_is_binary(wsi) != 0);
      return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE:
      if (Session* session = SessionOf(bridge, wsi)) return WriteReply(bridge, *session);
      return 0;
    case LWS_CALLBACK_CLOSED:
      if (Session* session = SessionOf(bridge, wsi)) {
        // The UDP handle may outlive this callback; nulling its user data keeps OnServerSocket
        // from reaching the Session that is erased next.
        if (session->UdpHandle) lws_set_opaque_user_data(session->UdpHandle, nullptr);
        bridge.Sessions.erase(wsi);
      }
      return 0;
    // Everything else falls to the library's default handler, including serving the mounted files
    // over HTTP.
    default: return lws_callback_http_dummy(wsi, reason, user, in, len);
  }
}

int OnServerSocket(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
  Bridge& bridge = *TheBridge;
  Session* session = static_cast<Session*>(lws_get_opaque_user_data(wsi));
  switch (reason) {
    case LWS_CALLBACK_RAW_RX_FILE:
      if (session) ReadReplies(bridge, *session);
      return 0;
    case LWS_CALLBACK_RAW_CLOSE_FILE:
      // Forgets the handle so that OnBrowser's close does not touch it after it is gone.
      if (session) session->UdpHandle = nullptr;
      return 0;
    default: return lws_callback_http_dummy(wsi, reason, user, in, len);
  }
}

// The browser protocol's receive buffer is a little larger than one datagram. The list ends with
// an all-null entry, as lws requires.
const lws_protocols Protocols[] = {
    {"blastgrid", OnBrowser, 0, MaxDatagram + 16, 0, nullptr, 0},
    {"blastgrid-udp", OnServerSocket, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// Types the browser must be told: a module is compiled while it streams in
// only when served as application/wasm. The tunes are Ogg Vorbis.
const lws_protocol_vhost_options TuneType = {nullptr, nullptr, ".ogg", "audio/ogg"};
const lws_protocol_vhost_options DataType = {&TuneType, nullptr, ".data",
                                             "application/octet-stream"};
// The three entries chain through their first field; this head is what the mount's extra_mimetypes
// points to.
const lws_protocol_vhost_options WasmType = {&DataType, nullptr, ".wasm", "application/wasm"};

void Stop(int) {
  Stopping = 1;
  // lws_service may be waiting; cancelling wakes it so that the loop in main sees Stopping.
  if (TheBridge && TheBridge->Context) lws_cancel_service(TheBridge->Context);
}

}  // namespace

int main(int argc, char** argv) {
  // --help anywhere on the line wins before any option is checked.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(BridgeUsage(), stdout);
      return 0;
    }
  // Static storage, so the bridge that TheBridge points to lasts as long as the program and its
  // callbacks.
  static Bridge bridge;
  std::string problem;
  if (!ReadBridgeOptions(argc, argv, bridge.Options, problem)) {
    std::fprintf(stderr, "%s\n%s", problem.c_str(), BridgeUsage());
    return ExitBadOptions;
  }
  const BridgeOptions& options = bridge.Options;
  bridge.Server = {options.ServerAddress ? options.ServerAddress : udp::LoopbackAddress(),
                   options.ServerPort};
  // mount.origin points into root, which stays alive until main returns after the context is
  // destroyed.
  const std::string root = options.Root.empty() ? BLASTGRID_WEB_ROOT : options.Root;
  const std::string listen = DottedAddress(options.ListenAddress);
  TheBridge = &bridge;

  lws_set_log_level(LLL_ERR, nullptr);
  lws_http_mount mount{};
  mount.mountpoint = "/";
  mount.mountpoint_len = 1;
  mount.origin = root.c_str();
  mount.def = "index.html";
  mount.origin_protocol = LWSMPRO_FILE;
  mount.extra_mimetypes = &WasmType;

  lws_context_creation_info info{};
  info.port = options.Port;
  info.iface = options.ListenAddress ? listen.c_str() : nullptr;
  info.protocols = Protocols;
  info.mounts = &mount;
  // A connection that sends no request in this time is closed.
  info.timeout_secs = 5;
  info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
  const bool secure = !options.Certificate.empty();
  // ReadBridgeOptions refuses a Certificate without a Key, so both paths are set here.
  if (secure) {
    info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.ssl_cert_filepath = options.Certificate.c_str();
    info.ssl_private_key_filepath = options.Key.c_str();
  }
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  // Ignored so that writing to a browser that has gone away yields an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  bridge.Context = lws_create_context(&info);
  if (!bridge.Context) {
    std::fprintf(stderr, "blastgridweb: cannot listen on port %u\n", options.Port);
    return ExitNoContext;
  }
  // The vhost lws made from info, which OpenSession needs to adopt each UDP socket.
  bridge.Vhost = lws_get_vhost_by_name(bridge.Context, "default");
  lws_sul_schedule(bridge.Context, 0, &bridge.Sweep, SweepSilent, SweepUs);
  std::uint32_t own = options.ListenAddress;
  // The address printed is the listen address, else one found for this machine, else loopback.
  if (!own && !udp::FindOwnAddress(own)) own = udp::LoopbackAddress();
  std::printf("blastgridweb: %s://%s:%u/ for the game at %s:%u\n", secure ? "https" : "http",
              DottedAddress(own).c_str(), options.Port,
              DottedAddress(bridge.Server.Address).c_str(), bridge.Server.Port);
  std::fflush(stdout);
  // Runs until a signal sets Stopping or lws_service reports an error.
  while (!Stopping && lws_service(bridge.Context, 0) >= 0) {
  }
  lws_context_destroy(bridge.Context);
  return 0;
}
