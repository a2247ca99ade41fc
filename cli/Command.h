// The subcommands of corva-cli register themselves here, one source file each.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/HelpPage.h"

namespace corva {
struct TDacSettings;
}

namespace corva::cli {

using Args = std::vector<std::string>;

struct Command {
    std::string Name;
    std::string Usage;   // one line: "info [--json] FILE..."
    std::string Summary; // what it does
    std::function<int(const Args&)> Run;
    // What "corva-cli help NAME" and the manual page say beyond the usage line and the summary.
    std::vector<THelpItem> Options = {};
    std::vector<THelpItem> Examples = {};  // a command line, then what it does
    std::vector<THelpItem> ExitCodes = {}; // empty: the common ones
};

std::vector<Command>& Commands();

struct Register {
    explicit Register(Command c) { Commands().push_back(std::move(c)); }
};

// Prints "corva-cli: message" to stderr and returns 2 (bad usage) or 1 (failure).
int UsageError(const std::string& message);
int Failure(const std::string& message);

// The "DACs" section of the user's corva.ini, which the commands that reach DACs hand to the
// plug-ins; its warnings go to stderr. The file is only read.
corva::TDacSettings DacSettingsFromFile();

} // namespace corva::cli
