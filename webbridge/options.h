// blastgridweb's command line, read apart from any socket.
#pragma once

#include <cstdint>
#include <string>

#include "webbridge/core.h"

namespace bg::web {

inline constexpr std::uint16_t DefaultWebPort = 8033;

struct BridgeOptions {
  std::uint32_t ListenAddress = 0;  // network order; 0: every address
  std::uint16_t Port = DefaultWebPort;
  std::uint32_t ServerAddress = 0;  // network order; 0 means 127.0.0.1
  std::uint16_t ServerPort = DefaultServerPort;
  std::string Root;         // the page and its files; empty: the installed ones
  std::string Certificate;  // with Key: HTTPS and wss:// instead of HTTP and ws://
  std::string Key;
  web::Limits Limits;
};

// Reads the options after the program name; false with a line for standard
// error in `problem` when one is unknown, lacks its value or has a bad one.
bool ReadBridgeOptions(int argc, const char* const* argv, BridgeOptions& options,
                       std::string& problem);

// What --help prints.
const char* BridgeUsage();

}  // namespace bg::web
