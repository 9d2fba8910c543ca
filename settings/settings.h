// The player's settings file, shared by the launcher and the client: a GLib
// key file at $XDG_CONFIG_HOME/blastgrid/blastgrid.conf. With no file every
// value is its default, so the programs behave as they do without settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol.h"

typedef struct _GKeyFile GKeyFile;
typedef struct _GError GError;

namespace bg {

// Groups and keys. Defaults sit beside the key they belong to.
inline constexpr const char* GroupPlayer =
    "player";  // the launcher's; passed to the client as options
inline constexpr const char* KeyName = "name";
inline constexpr const char* KeyTheme =
    "theme";  // a folder under themes/; empty = the default look
inline constexpr const char* KeySound = "sound";
inline constexpr bool DefaultSound = true;
inline constexpr const char* KeyMusic = "music";
inline constexpr bool DefaultMusic = false;
inline constexpr const char* KeySmoothing = "smoothing";
inline constexpr bool DefaultSmoothing = true;

inline constexpr const char* GroupClient = "client";  // read by the client itself
inline constexpr const char* KeyFullscreen = "fullscreen";
inline constexpr bool DefaultFullscreen = false;
inline constexpr const char* KeyMessages = "messages";
inline constexpr bool DefaultMessages = false;
// With messages on, the round trip and loss show in a corner when the line
// is bad; this shows them always.
inline constexpr const char* KeyPingAlways = "ping_always";
inline constexpr bool DefaultPingAlways = false;
// A client the launcher started watches for a silent server and asks before
// Esc leaves; these turn either off (or on in a client started alone).
inline constexpr const char* KeyServerWatch = "server_watch";
inline constexpr const char* KeyAskBeforeLeaving = "ask_before_leaving";
// Set by the launcher in its clients' environment.
inline constexpr const char* LaunchedVariable = "BLASTGRID_LAUNCHED";
// Set by the launcher for --players N: the client plays N seats this time.
inline constexpr const char* PlayersVariable = "BLASTGRID_PLAYERS";

inline constexpr const char* GroupKeys = "keys";  // SDL 1.2 key names, as SDL_GetKeyName gives them
// One key per action, in the order up, down, left, right, bomb, chat. The
// keys they are bound to when the file does not say are the client's table
// (DefaultKeySets in client/input.h).
struct KeySetting {
  const char* Key;
};
inline constexpr KeySetting KeySettings[] = {{"up"},    {"down"}, {"left"},
                                             {"right"}, {"bomb"}, {"chat"}};
inline constexpr int KeySettingCount = 6;

inline constexpr const char* GroupGamepad = "gamepad";  // read by the client
inline constexpr const char* KeyPadIndex = "index";
inline constexpr int DefaultPadIndex = 0;
inline constexpr const char* KeyPadBomb = "bomb";  // button numbers
inline const std::vector<int> DefaultPadBomb = {0, 1, 2, 3};
inline constexpr const char* KeyDeadZone = "dead_zone";
inline constexpr int DefaultDeadZone = 8000;
inline constexpr int MaxDeadZone = 32767;

// Players at this computer (read by the client): how many, and for seats 2
// to 5 a group each, "seat2" .. "seat5", with a name, the keys of [keys]
// plus "show", and "pad" (a pad number). The first seat is the player of
// [player], [keys] (with "show") and [gamepad].
inline constexpr const char* GroupSeats = "seats";
inline constexpr const char* KeySeatCount = "count";
inline constexpr int DefaultSeatCount = 1;
inline constexpr const char* KeyShow = "show";
inline constexpr const char* KeySeatPad = "pad";
inline std::string SeatGroup(int seat) { return "seat" + std::to_string(seat + 1); }

inline constexpr const char* GroupHost = "host";  // the launcher's
inline constexpr const char* KeyBots = "bots";
inline constexpr int DefaultBots = 2;
inline constexpr int MaxBots = 4;
inline constexpr const char* KeyPort = "port";
inline constexpr int DefaultPort = DefaultServerPort;
// Host a game's "Open to the internet" as last chosen; the command line
// asks the router only with --internet.
inline constexpr const char* KeyInternet = "internet";
inline constexpr bool DefaultInternet = false;
// Host a game's "Players in browsers" as last chosen: the hosted game then
// serves the page for browsers on this TCP port.
inline constexpr const char* KeyWeb = "web";
inline constexpr bool DefaultWeb = false;
inline constexpr int DefaultWebPort = 8033;
// Kept by hand in the file: another TCP port for that page, and the host's
// certificate and key (PEM files, both or neither) to serve it over HTTPS.
inline constexpr const char* KeyWebPort = "web_port";
inline constexpr const char* KeyWebCertificate = "web_certificate";
inline constexpr const char* KeyWebKey = "web_key";

// The launcher's "Join by address" lists, newest first: games kept as
// favourites and the last ones joined. Each item is "WHERE ADDRESS NAME":
// what was typed (a host and port), the dotted address it last had, and the
// game's name on the network (may be empty).
inline constexpr const char* GroupJoin = "join";
inline constexpr const char* KeyFavourites = "favourites";
inline constexpr const char* KeyRecent = "recent";

// $XDG_CONFIG_HOME/blastgrid/blastgrid.conf, or under $HOME/.config when
// XDG_CONFIG_HOME is unset or empty. Read from the environment on every
// call (GLib caches its own answer), so tests can move HOME.
std::string SettingsPath();

class Settings {
 public:
  Settings();
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // Reads the file. A missing file is no error: everything is default.
  // Otherwise false when it did not load cleanly, with Error() as
  // "<path>: <reason>" and Damaged() true: a file that cannot be read gives
  // every value its default (and Unreadable()); a file with lines that are
  // no settings keeps every line that is one. No byte of the file is ever
  // quoted in Error(). A UTF-8 byte-order mark is skipped.
  bool Load(const std::string& path);
  // The same from bytes in memory, as if read from a file.
  void LoadText(std::string_view text);
  const std::string& Error() const { return error_; }
  // Error() without the path, for a window.
  const std::string& Reason() const { return reason_; }
  bool Damaged() const { return damaged_; }
  bool Unreadable() const { return unreadable_; }
  const std::string& Path() const { return path_; }

  // A value that is there but of the wrong type gives the fallback, and
  // *problem (when given) gets one line naming the file, group and key.
  std::string GetString(const char* group, const char* key, const std::string& fallback) const;
  bool GetBool(const char* group, const char* key, bool fallback,
               std::string* problem = nullptr) const;
  int GetInt(const char* group, const char* key, int fallback,
             std::string* problem = nullptr) const;
  std::vector<int> GetIntList(const char* group, const char* key, const std::vector<int>& fallback,
                              std::string* problem = nullptr) const;
  std::vector<std::string> GetStringList(const char* group, const char* key) const;
  bool Has(const char* group, const char* key) const;

  void SetString(const char* group, const char* key, const std::string& value);
  void SetBool(const char* group, const char* key, bool value);
  void SetInt(const char* group, const char* key, int value);
  void SetIntList(const char* group, const char* key, const std::vector<int>& value);
  void SetStringList(const char* group, const char* key, const std::vector<std::string>& value);

  // Writes a temporary file beside the real one and renames it over it, so
  // a crash never leaves half a file; creates the folder. Groups and keys
  // this program did not set are kept. Refuses a damaged file unless
  // forced; then the file as it was is first kept beside it as
  // "<name>.damaged" (Kept() names it). Never replaces a file that could not
  // be read.
  bool Save(std::string* error, bool force = false);
  const std::string& Kept() const { return kept_; }

 private:
  // True when the read failed: frees the error and, for a value that is there
  // but unusable, writes one line naming the file, group and key to *problem.
  bool Failed(GError* error, const char* group, const char* key, const char* what,
              std::string* problem) const;

  GKeyFile* file_;
  std::string path_;
  std::string error_, reason_;
  std::string original_;  // the file's bytes as read
  std::string kept_;
  bool damaged_ = false;
  bool unreadable_ = false;
};

}  // namespace bg
