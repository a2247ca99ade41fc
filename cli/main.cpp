// corva-cli: every job of Corva that needs no window.
#include <clocale>
#include <cstdio>
#include <iostream>

#include "cli/Command.h"

namespace corva::cli {

std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

int UsageError(const std::string& message) {
    std::cerr << "corva-cli: " << message << "\n(see corva-cli --help)\n";
    return 2;
}

int Failure(const std::string& message) {
    std::cerr << "corva-cli: " << message << "\n";
    return 1;
}

} // namespace corva::cli

namespace {

void PrintHelp() {
    std::cout << "usage: corva-cli COMMAND [options]\n\ncommands:\n";
    for (const auto& c : corva::cli::Commands()) std::cout << "  " << c.Usage << "\n      " << c.Summary << "\n";
}

} // namespace

int main(int argc, char** argv) {
    // Numbers are read and written with "." whatever the user's locale.
    std::setlocale(LC_ALL, "C");
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h" ||
        std::string(argv[1]) == "help") {
        PrintHelp();
        return argc < 2 ? 2 : 0;
    }
    const std::string name = argv[1];
    corva::cli::Args args(argv + 2, argv + argc);
    for (const auto& c : corva::cli::Commands())
        if (c.Name == name) {
            try {
                return c.Run(args);
            } catch (const std::exception& e) {
                return corva::cli::Failure(e.what());
            }
        }
    return corva::cli::UsageError("unknown command \"" + name + "\"");
}
