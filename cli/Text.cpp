// text: a line of laser text as a framelist of one frame.
#include <filesystem>
#include <unistd.h>

#include "cli/Command.h"
#include "cli/Framelists.h"
#include "core/Folders.h"
#include "editor/FontAnim.h"

namespace corva::cli {
namespace {

// A vector font by file name: as given, else in the fonts folders.
std::string FindVectorFont(const std::string& name) {
    namespace fs = std::filesystem;
    // A name that is already a regular file is used as given, relative to the working folder.
    // Otherwise only its last component is looked up in each fonts folder in turn, and the first
    // match wins, so "x/sans.kvf" can still be found as sans.kvf.
    if (fs::is_regular_file(name)) return name;
    for (const auto& d : FontSearchFolders()) {
        const fs::path p = fs::path(d) / fs::path(name).filename();
        if (fs::is_regular_file(p)) return p.string();
    }
    // An empty result means the font was not found, and Text checks for exactly that.
    return {};
}

int Text(const Args& args) {
    std::string font = "sans.kvf";
    int size = 48;
    std::vector<std::string> rest;
    // An option given as the last argument, with no value after it, fails the value checks and
    // falls through to the "unknown option" error. A lone "-" is taken as a positional argument.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--font" && i + 1 < args.size()) font = args[++i];
        else if (args[i] == "--size" && i + 1 < args.size()) {
            try {
                // std::stoi reads a leading number, so "48px" gives 48. Text with no number, or a
                // number too large for an int, throws, and both cases are reported as a usage
                // error.
                size = std::stoi(args[++i]);
            } catch (const std::exception&) {
                return UsageError("text: --size needs a number");
            }
            if (size < 1 || size > 1000) return UsageError("text: --size must be 1..1000");
        } else if (args[i].size() > 1 && args[i][0] == '-') return UsageError("text: unknown option " + args[i]);
        else rest.push_back(args[i]);
    }
    // Exactly two positional arguments are accepted: the text first, then the output file.
    if (rest.size() != 2) return UsageError("text: give the text and one output file");
    TFontAnim glyphs;
    TResult r;
    // ".KVF" anywhere in the upper-cased name selects a vector font, so "sans.kvf" and
    // "Sans.KVF.old" both take this branch. Otherwise an existing file is read as an outline font
    // file, and anything else is taken as an installed family name.
    if (UpperAscii(font).find(".KVF") != std::string::npos) {
        const std::string file = FindVectorFont(font);
        if (file.empty()) return Failure("text: vector font " + font + " not found");
        r = BuildFromVectorFont(file, size, glyphs, false);
    } else if (std::filesystem::is_regular_file(font)) {
        r = BuildFromFontFile(font, size, glyphs, false);
    } else {
        TOutlineFont f;
        f.Name = font;
        f.Size = size;
        r = BuildFromFont(f, glyphs, false);
    }
    if (!r) return Failure(r.Describe());
    TAnim out;
    // The text is split into code points and laid out into the single frame that out owns.
    BuildTextFrame(glyphs, Utf8ToCodePoints(rest[0]), *out.AddFrame());
    r = SaveFramelist(out, rest[1], {});
    return r ? 0 : Failure(r.Describe());
}

Register
    text({"text",
          "text \"TEXT\" OUT [--font NAME|FILE.kvf] [--size N]",
          "writes a framelist with the text as one frame, from a vector font (default sans.kvf) or an "
          "installed outline font",
          Text,
          {{"--font NAME|FILE", "a vector font by file name (sans.kvf, sansbold.kvf, serif.kvf, simplex.kvf, "
                                "script.kvf, or a .kvf file the user added), an outline font file, or the "
                                "family name of an installed outline font (default sans.kvf)"},
           {"--size N", "the font size, 1..1000 (default 48)"}},
          {{"corva-cli text \"CORVA 42\" title.ild", "the text in the default vector font"},
           {"corva-cli text Hello hello.flc --font \"DejaVu Sans\" --size 60", "from an outline font"}}});

} // namespace
} // namespace corva::cli
