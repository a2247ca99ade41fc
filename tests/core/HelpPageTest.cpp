/*
 * Formats one fixed THelpPage both as plain help text and as a roff man page, then looks for exact
 * pieces: term alignment and wrapping in the text, and escaping of leading dots, backslashes and
 * option minus signs in the man page.
 */
#include <gtest/gtest.h>

#include "core/HelpPage.h"

namespace corva {
namespace {

// Its text holds a line starting with a dot and a backslash, and the example entry is flagged
// true, which the man page prints unfilled between .nf and .fi.
const THelpPage kPage{
    "tool",
    "does things",
    {"tool [--all] FILE"},
    "First paragraph.\n\n.Second starts with a dot and has a C:\\path.",
    {{"options", "", {{"--all", "every one"}, {"--a-very-long-option-name VALUE", "wraps below its term"}}},
     {"examples", "", {{"tool -x .", "", true}}}}};

TEST(HelpPage, TextAlignsTermsAndPutsLongOnesOnTheirOwnLine) {
    const std::string text = FormatHelp(kPage);
    EXPECT_EQ(text.rfind("usage: tool [--all] FILE\n\nFirst paragraph.\n\n.Second", 0), 0u) << text;
    EXPECT_NE(text.find("\n  --all  every one\n"), std::string::npos) << text;
    // A term too long for the column gets its own line, with the description indented below it.
    EXPECT_NE(text.find("\n  --a-very-long-option-name VALUE\n         wraps below its term\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nexamples:\n  tool -x .\n"), std::string::npos) << text;
}

TEST(HelpPage, ManPageEscapesWhatRoffWouldTakeAsMarkup) {
    const std::string man = FormatManPage(kPage, "tool 1.0");
    EXPECT_EQ(
        man.rfind(".TH TOOL 1 \"\" \"tool 1.0\" \"User Commands\"\n.SH NAME\ntool \\- does things\n", 0), 0u)
        << man;
    // A line starting with a dot would be a request; a backslash an escape; options use minus signs.
    EXPECT_NE(man.find("\n.PP\n\\&.Second starts with a dot and has a C:\\epath.\n"), std::string::npos)
        << man;
    EXPECT_NE(man.find("\n.TP\n.B \\-\\-all\nevery one\n"), std::string::npos) << man;
    EXPECT_NE(man.find("\n.SH EXAMPLES\n.PP\n.nf\ntool \\-x .\n.fi\n"), std::string::npos) << man;
}

} // namespace
} // namespace corva
