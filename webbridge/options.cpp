/*
 * Reads the command line as name-value pairs into BridgeOptions, in order, so a later repeat of an
 * option overrides an earlier one. Each recognized name takes the next argument as its value. An
 * unknown name, a missing value or a bad value stops the read at once with a line in `problem`.
 * Options that are not given keep their defaults, and --cert and --key are checked as a pair only
 * after every argument is read.
 */
#include "webbridge/options.h"

#include <charconv>
#include <string_view>

#include "protocol/udp.h"

namespace bg::web {

namespace {

bool ReadNumber(std::string_view text, std::uint32_t lowest, std::uint32_t highest,
                std::uint32_t& value) {
  // from_chars takes no sign or spaces, and the end check rejects trailing text, so "12x" and "-1"
  // both fail; value changes only on success.
  std::uint32_t read = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (error != std::errc{} || end != text.data() + text.size() || read < lowest || read > highest)
    return false;
  value = read;
  return true;
}

}  // namespace

const char* BridgeUsage() {
  return "usage: blastgridweb [--listen ADDRESS] [--port N] [--server ADDRESS] [--server-port N]\n"
         "                    [--root DIR] [--cert FILE --key FILE] [--max-connections N]\n"
         "                    [--silence-seconds N]\n";
}

bool ReadBridgeOptions(int argc, const char* const* argv, BridgeOptions& options,
                       std::string& problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    // A name in last place has no value to take, whether it is known or not.
    if (i + 1 >= argc) {
      problem = "blastgridweb: " + std::string(name) + ": unknown option or no value";
      return false;
    }
    const std::string value = argv[++i];
    std::uint32_t number = 0;
    bool good = true;
    if (name == "--listen") {
      good = udp::ParseDotted(value, options.ListenAddress);
    } else if (name == "--server") {
      good = udp::ParseDotted(value, options.ServerAddress);
    } else if (name == "--port") {
      good = udp::ParsePort(value, options.Port) && options.Port != 0;
    } else if (name == "--server-port") {
      good = udp::ParsePort(value, options.ServerPort) && options.ServerPort != 0;
    } else if (name == "--root") {
      options.Root = value;
    } else if (name == "--cert") {
      options.Certificate = value;
    } else if (name == "--key") {
      options.Key = value;
    } else if (name == "--max-connections") {
      good = ReadNumber(value, 1, 4096, number);
      options.Limits.MaxConnections = number;
    } else if (name == "--silence-seconds") {
      good = ReadNumber(value, 1, 3600, number);
      // The top of the range, 3600 seconds, is 3,600,000 ms, well inside 32 bits.
      options.Limits.SilenceMs = number * 1000;
    } else {
      problem = "blastgridweb: " + std::string(name) + ": unknown option";
      return false;
    }
    if (!good) {
      problem = "blastgridweb: " + std::string(name) + " " + value + ": not a valid value";
      return false;
    }
  }
  // Giving exactly one of the two is an error; giving neither means plain HTTP.
  if (options.Certificate.empty() != options.Key.empty()) {
    problem = "blastgridweb: --cert and --key go together";
    return false;
  }
  return true;
}

}  // namespace bg::web
