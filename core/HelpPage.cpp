/*
 * Renders one THelpPage two ways: FormatHelp gives wrapped terminal text and FormatManPage gives
 * man(7) roff source. Both split free text into paragraphs with Paragraphs, take the page's
 * Description or, when that is empty, its Summary, and then walk the sections in order, each
 * section's text before its items. FormatHelp wraps with Fill and lines item texts up in a column;
 * FormatManPage passes every piece through Roff and upper-cases the title and section headings.
 * The three section builders return fixed text that is shared by every program's page.
 */
#include "core/HelpPage.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace corva {
namespace {

// Consecutive non-empty lines are joined by single spaces, and any run of empty lines ends a
// paragraph, so "a\nb\n\nc" gives {"a b", "c"}. A line holding only spaces is not empty and joins
// the paragraph.
std::vector<std::string> Paragraphs(const std::string& text) {
    std::vector<std::string> out;
    std::string current, line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += current.empty() ? line : " " + line;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

// Words filled into lines of at most `width` characters, each line starting with `indent`.
std::string Fill(const std::string& text, size_t indent, size_t width = 78) {
    // Reading words with >> collapses runs of spaces and line breaks. A word starts a new line
    // when indent, the line, a space and the word would exceed width: with indent 2, a
    // 70-character line and a 7-character word come to 80, which is more than 78. A word longer
    // than width still gets a line of its own, unbroken. Empty text gives an empty string.
    std::istringstream in(text);
    std::string word, out, line;
    while (in >> word) {
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += line.empty() ? word : " " + word;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

// Text safe in a roff line: backslashes and a leading control character are escaped; with
// `minus`, every '-' is a minus sign (options, command lines) rather than a hyphen.
std::string Roff(const std::string& text, bool minus = false) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && minus)
            out += "\\-";
        else
            out += c;
    }
    // "\&" is roff's zero-width character; put in front, it keeps the line from starting with a
    // control character.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string Upper(std::string s) {
    // Each byte is passed as unsigned char, as std::toupper requires, so bytes above 127 reach it
    // as non-negative values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

} // namespace

// A section with no leading text, whose item terms are the variable names.
THelpSection EnvironmentHelp() {
    return {
        "environment",
        "",
        {{"CORVA_HOME", "the program folder, where the program and the user write (\"pardac.ini\", projector "
                        "maps, releases, the fonts and plug-ins the user adds); default: the folder of the "
                        "program when it is writable and not an installed bin folder, else "
                        "$XDG_DATA_HOME/corva (~/.local/share/corva)"},
         {"CORVA_CONFIG_DIR", "the folder of the settings \"corva.ini\"; default $XDG_CONFIG_HOME/corva "
                              "(~/.config/corva)"},
         {"CORVA_FONTS_DIR", "the user's vector fonts; default: \"fonts\" in the program folder"},
         {"CORVA_PLUGIN_DIR", "the user's driver plug-ins; default: \"plugins\" in the program folder"},
         {"CORVA_RELEASE_DIR", "where releases are made; default: \"release\" in the program folder"},
         {"CORVA_TEMP_DIR", "the temporary folders; default: \"t_m_p_\" in the program folder"},
         {"CORVA_PARPORT_TRACE", "a file that gets every register write to the parallel ports, one line "
                                 "\"W <microseconds> <port 1|2> <data|control> <value in hex>\"; a port "
                                 "device that is not there then plays into the file alone"}}};
}

THelpSection FilesHelp() {
    return {
        "files",
        "The program's own files are read from beside it, whatever the program folder is; <prefix> is the "
        "folder above the one the program lies in (/usr for the package).",
        {{"<prefix>/lib/corva/plugins", "the driver plug-ins shipped with the program (*.kvd)"},
         {"<prefix>/share/corva/fonts", "the vector fonts shipped with the program (*.kvf)"},
         {"<prefix>/share/corva/demo", "the demo framelist demo.flc and the demo show demo.shw"},
         {"<prefix>/lib/udev/rules.d/60-corva-helios.rules",
          "lets the user at the seat and the group plugdev use Helios USB DACs"}}};
}

std::vector<THelpItem> CommonExitCodes() {
    return {{"0", "success"},
            {"1", "failure: a file could not be read or written, a device could not be used"},
            {"2", "bad usage: an unknown command or option, a missing or malformed argument"}};
}

std::string FormatHelp(const THelpPage& page) {
    std::string out;
    // "usage: " is seven characters, so the following lines are indented by seven spaces to line
    // up under the first.
    for (size_t i = 0; i < page.Usage.size(); ++i)
        out += (i == 0 ? "usage: " : "       ") + page.Usage[i] + "\n";
    // An empty line comes before each description paragraph; section text below is indented by
    // two, with no blank line between its paragraphs.
    for (const auto& p : Paragraphs(page.Description.empty() ? page.Summary : page.Description))
        out += "\n" + Fill(p, 0);
    for (const auto& s : page.Sections) {
        out += "\n" + s.Title + ":\n";
        for (const auto& p : Paragraphs(s.Text))
            out += Fill(p, 2);
        // Terms too long for the column get a line of their own rather than widening it.
        constexpr size_t kWidestColumn = 24;
        // The column is the longest term of at most 24 characters among the non-literal items.
        // Item text starts at column + 4: two spaces before the term and at least two after it.
        // When every term is literal or longer than 24, column stays 0.
        size_t column = 0;
        for (const auto& item : s.Items)
            if (!item.Literal && item.Term.size() <= kWidestColumn)
                column = std::max(column, item.Term.size());
        for (const auto& item : s.Items) {
            if (item.Literal) {
                out += "  " + item.Term + "\n";
                if (!item.Text.empty()) out += Fill(item.Text, 6);
                continue;
            }
            std::string head = "  " + item.Term;
            if (item.Term.size() > column) {
                // With column 10, a 30-character term stands alone and its text starts on the next
                // line at 14 spaces.
                out += head + "\n" + Fill(item.Text, column + 4);
                continue;
            }
            // The term is padded to the text column, and the first filled line loses its own
            // indent so that it can follow the term. Example: column 6, "  --json" is 8 characters
            // and gets 2 spaces, then the text's first line without its 10 spaces. Empty text
            // prints the padded term alone.
            head += std::string(column + 4 - head.size(), ' ');
            const std::string body = Fill(item.Text, column + 4);
            out += body.empty() ? head + "\n" : head + body.substr(column + 4);
        }
    }
    return out;
}

std::string FormatManPage(const THelpPage& page, const std::string& source) {
    // The date field is left empty; the name is upper-cased and its hyphens become minus signs, as
    // in options.
    std::string out =
        ".TH " + Roff(Upper(page.Name), true) + " 1 \"\" \"" + Roff(source) + "\" \"User Commands\"\n";
    // The NAME line has the "name \- summary" form.
    out += ".SH NAME\n" + Roff(page.Name, true) + " \\- " + Roff(page.Summary) + "\n";
    out += ".SH SYNOPSIS\n";
    for (size_t i = 0; i < page.Usage.size(); ++i)
        out += (i ? ".br\n" : "") + Roff(page.Usage[i], true) + "\n";
    out += ".SH DESCRIPTION\n";
    bool first = true;
    for (const auto& p : Paragraphs(page.Description.empty() ? page.Summary : page.Description)) {
        // .PP goes before every paragraph but the first, because the section heading already
        // starts one.
        out += (first ? "" : ".PP\n") + Roff(p) + "\n";
        first = false;
    }
    for (const auto& s : page.Sections) {
        out += ".SH " + Roff(Upper(s.Title)) + "\n";
        first = true;
        for (const auto& p : Paragraphs(s.Text)) {
            out += (first ? "" : ".PP\n") + Roff(p) + "\n";
            first = false;
        }
        for (const auto& item : s.Items) {
            if (item.Literal) {
                // .nf and .fi keep a literal line unfilled; its text follows, indented between .RS
                // and .RE.
                out += ".PP\n.nf\n" + Roff(item.Term, true) + "\n.fi\n";
                if (!item.Text.empty()) out += ".RS\n" + Roff(item.Text) + "\n.RE\n";
            } else {
                // .TP with .B sets the term in bold as a tag and indents the text under it.
                out += ".TP\n.B " + Roff(item.Term, true) + "\n" + Roff(item.Text) + "\n";
            }
        }
    }
    return out;
}

} // namespace corva
