// The help of a program or of one of its commands: printed by --help and written as a manual page
// from the same text, so that the two never disagree.
//
// Text is plain: paragraphs are separated by an empty line; no markup of either output leaks in.
#pragma once

#include <string>
#include <vector>

namespace corva {

struct THelpItem {
    std::string Term; // "--json", "0", "CORVA_HOME"
    std::string Text;
    bool Literal = false; // Term is a line shown as it stands (an example command line)
};

struct THelpSection {
    std::string Title; // "options", "exit codes" (the manual page upper-cases it)
    std::string Text;  // before the items
    std::vector<THelpItem> Items;
};

struct THelpPage {
    std::string Name;    // "corva-cli" or "corva-cli render"
    std::string Summary; // one line: what it is
    std::vector<std::string> Usage;
    std::string Description;
    std::vector<THelpSection> Sections;
};

// The sections every program's page shares: the environment variables that move its folders, and
// the files it reads and writes.
THelpSection EnvironmentHelp();
THelpSection FilesHelp();
// The exit codes of a command that follows the common rule.
std::vector<THelpItem> CommonExitCodes();

// As a terminal shows it: "usage: ..." lines, the description, then each section.
std::string FormatHelp(const THelpPage& page);
// A manual page (man(7) macros) of section 1; `source` names the package and version.
std::string FormatManPage(const THelpPage& page, const std::string& source);

} // namespace corva
