// The menu's window: SDL events in, the menu core's actions carried out,
// its screens drawn.
#pragma once

#include <string>
#include <vector>

#include "launcher/discovery.h"
#include "launcher/processes.h"
#include "launcher/settings_file.h"

namespace bg::launcher {

// Runs the menu until the player quits; returns the program's exit status.
int RunMenu(const Places& places, Loaded& loaded, Discovery& discovery,
            const std::vector<std::string>& clientWords);

}  // namespace bg::launcher
