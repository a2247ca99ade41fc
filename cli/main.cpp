// corva-cli: every job of Corva that needs no window.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <iostream>

#include "cli/Command.h"
#include "core/SettingsStore.h"

namespace corva::cli {

// A function-local static is created on first use, so it already exists when another file's static
// initialisation adds commands to it.
std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

// Usage errors exit with 2, while failures exit with 1, so scripts can tell a bad command line
// from a failed job.
int UsageError(const std::string& message) {
    std::cerr << "corva-cli: " << message << "\n(see corva-cli --help)\n";
    return 2;
}

int Failure(const std::string& message) {
    std::cerr << "corva-cli: " << message << "\n";
    return 1;
}

// Problems found while loading settings are printed as warnings and do not stop the command. The
// DAC settings that were read are still returned.
TDacSettings DacSettingsFromFile() {
    TSettingsStore store;
    store.Load();
    const TDacSettings dacs = store.ReadDacs();
    for (const std::string& w : store.Warnings())
        std::cerr << "corva-cli: " << w << "\n";
    return dacs;
}

} // namespace corva::cli

namespace {

using corva::THelpItem;
using corva::THelpPage;
using corva::THelpSection;
using corva::cli::Command;

THelpPage CommandPage(const Command& c) {
    // The summary serves as both the one-line description and the body text of the page.
    THelpPage page{"corva-cli " + c.Name, c.Summary, {"corva-cli " + c.Usage}, c.Summary, {}};
    if (!c.Options.empty()) page.Sections.push_back({"options", "", c.Options});
    if (!c.Examples.empty()) {
        std::vector<THelpItem> examples = c.Examples;
        for (auto& e : examples)
            e.Literal = true;
        page.Sections.push_back({"examples", "", examples});
    }
    // A command that lists no exit codes of its own is shown with the common ones.
    page.Sections.push_back({"exit codes", "", c.ExitCodes.empty() ? corva::CommonExitCodes() : c.ExitCodes});
    return page;
}

THelpPage ProgramPage() {
    THelpPage page{
        "corva-cli",
        "the laser-show editor and player's jobs that need no window",
        {"corva-cli COMMAND [options] [FILE...]", "corva-cli help [COMMAND]", "corva-cli COMMAND --help"},
        "corva-cli converts and inspects framelists, writes laser text and traced pictures as frames, "
        "renders a show to a framelist, plays a show to a laser through a driver plug-in and makes "
        "releaseable shows. Output meant for scripts is JSON with stable keys; errors go to the error "
        "output.\n\n\"corva-cli help COMMAND\" describes one command with its options, examples "
        "and exit codes.",
        {}};
    // Commands are listed in the order in which they stand in Commands().
    THelpSection commands{"commands", "", {}};
    for (const auto& c : corva::cli::Commands())
        commands.Items.push_back({c.Name, c.Summary});
    page.Sections.push_back(commands);
    page.Sections.push_back({"exit codes", "", corva::CommonExitCodes()});
    page.Sections.push_back(corva::EnvironmentHelp());
    page.Sections.push_back(corva::FilesHelp());
    page.Sections.push_back({"see also", "corva(1)", {}});
    return page;
}

// The manual page: the program's page with each command's help as a section of its own.
std::string ManPage() {
    THelpPage page = ProgramPage();
    // The first section is the command list. Each command's section is inserted right after it,
    // before "exit codes", and the iterator returned by insert plus one keeps the commands in
    // their registered order.
    auto at = page.Sections.begin() + 1;
    for (const auto& c : corva::cli::Commands()) {
        const THelpPage sub = CommandPage(c);
        THelpSection s{"corva-cli " + c.Name, "corva-cli " + c.Usage + "\n\n" + c.Summary, {}};
        for (const auto& section : sub.Sections) {
            // A command that has no exit codes of its own would only repeat the program-wide list,
            // so that section is dropped here.
            if (section.Title == "exit codes" && c.ExitCodes.empty()) continue;
            // An item holding the section title followed by a colon heads that section's items
            // inside the command's single section.
            s.Items.push_back({section.Title + ":", "", true});
            s.Items.insert(s.Items.end(), section.Items.begin(), section.Items.end());
        }
        at = page.Sections.insert(at, s) + 1;
    }
    return corva::FormatManPage(page, "corva " CORVA_VERSION);
}

const Command* Find(const std::string& name) {
    for (const auto& c : corva::cli::Commands())
        if (c.Name == name) return &c;
    return nullptr;
}

bool IsHelp(const std::string& a) {
    return a == "--help" || a == "-h";
}

} // namespace

int main(int argc, char** argv) {
    // Numbers are read and written with "." whatever the user's locale.
    std::setlocale(LC_ALL, "C");
    // With no command at all, the program help goes to the error output and the exit code is 2,
    // the same as for a usage error.
    if (argc < 2) {
        std::cerr << corva::FormatHelp(ProgramPage());
        return 2;
    }
    const std::string name = argv[1];
    // Args holds everything after the command name.
    corva::cli::Args args(argv + 2, argv + argc);
    // The build writes the manual page with this (not for users, so not in the help).
    if (name == "--man-page") {
        std::cout << ManPage();
        return 0;
    }
    if (IsHelp(name) || name == "help") {
        // "help", "--help", "help --help" and "--help -h" all print the program page to standard
        // output.
        if (args.empty() || (args.size() == 1 && IsHelp(args[0]))) {
            std::cout << corva::FormatHelp(ProgramPage());
            return 0;
        }
        // Two or more arguments after help give no command, so the error names only the first of
        // them.
        const Command* c = args.size() == 1 ? Find(args[0]) : nullptr;
        if (c == nullptr) return corva::cli::UsageError("help: no command \"" + args[0] + "\"");
        std::cout << corva::FormatHelp(CommandPage(*c));
        return 0;
    }
    const Command* c = Find(name);
    if (c == nullptr) return corva::cli::UsageError("unknown command \"" + name + "\"");
    // A help flag in any position shows the command's page instead of running it, even where it
    // would otherwise be read as an option's value.
    if (std::any_of(args.begin(), args.end(), IsHelp)) {
        std::cout << corva::FormatHelp(CommandPage(*c));
        return 0;
    }
    // An exception that escapes a command is reported as a failure with exit code 1.
    try {
        return c->Run(args);
    } catch (const std::exception& e) {
        return corva::cli::Failure(e.what());
    }
}
