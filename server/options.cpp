/*
 * Turns the server's command line into ServerOptions, checking each value's range and reporting
 * the first bad one as a single line. Each argument is sorted by its leading characters, value
 * options take the next argument, and anything unrecognised is skipped. The clash between the game
 * and spectator ports is checked only after every argument has been read.
 */
#include "server/options.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "protocol/watchers.h"

namespace bg {

namespace {

// Higher speeds are clamped to this, not refused.
constexpr int MaxStartSpeed = 7;
// Ten minutes in milliseconds; longer match times are clamped to it.
constexpr std::uint32_t MaxMatchTime = 600000;

// Only the first two characters count, so -port matches -p just as -p does.
bool Matches2(const char* arg, const char* option) { return std::strncmp(arg, option, 2) == 0; }

}  // namespace

int ReadNumber(const char* text) {
  // Whatever follows the digits is ignored, so 12abc reads 12 and abc reads 0; the checks below
  // narrow the long long result to int.
  long long value = std::strtoll(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool ParseServerOptions(int argc, const char* const* argv, ServerOptions& options,
                        std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Each test is blocked by the ones before it, so at most one of these flags is true for an
    // argument.
    const bool port = Matches2(arg, "-p");
    const bool host = !port && Matches2(arg, "-h");
    const bool speed = !port && !host && Matches2(arg, "-s");
    const bool eternal = !port && !host && !speed && std::strcmp(arg, "-eternal") == 0;
    const bool time = !port && !host && !speed && !eternal && Matches2(arg, "-t");
    const bool repair = !port && !host && !speed && !eternal && !time && Matches2(arg, "-r");
    const bool info =
        !port && !host && !speed && !eternal && !time && !repair && Matches2(arg, "-i");
    if (std::strcmp(arg, "-guard") == 0) {
      options.Settings.Guard = true;
      continue;
    }
    const bool old = port || host || speed || eternal || time || repair;
    const bool record = !old && Matches2(arg, "-d");
    const bool keep = !old && Matches2(arg, "-k");
    const bool label = !old && Matches2(arg, "-l");
    const bool spectators = !old && Matches2(arg, "-v");
    const bool most = !old && Matches2(arg, "-w");
    if (record || keep || label || spectators || most) {
      // The value is required, so a trailing -k with nothing after it fails instead of reading
      // past argv.
      if (i + 1 >= argc) {
        error = std::string("option ") + arg + " needs a value";
        return false;
      }
      const char* value = argv[++i];
      const int n = ReadNumber(value);
      if (record) options.RecordDirectory = value;
      if (label) options.Theme = value;
      if (keep && n < 1) {
        error = std::string("keep count ") + value + " must be 1 or more";
        return false;
      }
      if (keep) options.KeepRecordings = n;
      if (spectators && (n < 1 || n > 65535)) {
        error = std::string("spectator port ") + value + " is outside 1 to 65535";
        return false;
      }
      if (spectators) options.SpectatorPort = n;
      if (most && (n < 1 || n > Watchers::MaxWatchers)) {
        error = std::string("spectator count ") + value + " is outside 1 to " +
                std::to_string(Watchers::MaxWatchers);
        return false;
      }
      if (most) options.MaxSpectators = n;
      continue;
    }
    if (eternal) {
      options.Settings.Eternal = true;
      continue;
    }
    if (repair) {
      options.Settings.Repair = true;
      continue;
    }
    if (!port && !host && !speed && !time && !info) continue;  // matches nothing: ignored

    if (i + 1 >= argc) {
      error = std::string("option ") + arg + " needs a value";
      return false;
    }
    const char* value = argv[++i];
    if (info) {
      options.Settings.Info = true;
      options.Settings.InfoTheme = value;
    } else if (host) {
      options.Host = value;
    } else if (port) {
      const int p = ReadNumber(value);
      if (p < 0 || p > 65535) {
        error = std::string("port ") + value + " is outside 0 to 65535";
        return false;
      }
      options.Port = p;
    } else if (speed) {
      // The low 8 bits of the number, as a signed byte; above 7 means 7.
      const auto s = static_cast<std::int8_t>(static_cast<std::uint8_t>(ReadNumber(value) & 0xff));
      // For example, 10 is clamped to 7, and 300 keeps its low byte 44, so it also becomes 7. Both
      // 200 and -1 turn into negative bytes and are refused.
      if (s < 0) {
        error = std::string("start speed ") + value + " gives " + std::to_string(s) +
                "; it must be 0 or more (values above 7 mean 7)";
        return false;
      }
      options.Settings.StartSpeed = s > MaxStartSpeed ? MaxStartSpeed : s;
    } else {
      // Held as long long, so multiplying by 1000 cannot overflow even at INT_MAX; 900 seconds
      // becomes 900000 ms and is clamped to 600000.
      const long long seconds = ReadNumber(value);
      if (seconds <= 0) {
        error = std::string("match time ") + value + " must be 1 second or more";
        return false;
      }
      const long long ms = seconds * 1000;
      options.Settings.MatchTime =
          ms > MaxMatchTime ? MaxMatchTime : static_cast<std::uint32_t>(ms);
    }
  }
  // Checked after the loop, so the order of -p and -v does not matter; it also catches a -v equal
  // to the default port when -p is absent.
  if (options.SpectatorPort != 0 && options.SpectatorPort == options.Port) {
    error = "the spectator port must differ from the game's port";
    return false;
  }
  return true;
}

}  // namespace bg
