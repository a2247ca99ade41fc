// release: a releaseable show in the release folder, with its framelists merged or copied.
//
// The show's framelists are opened as the window opens them; merging renumbers the show in memory
// only: the command line saves nothing but the release itself (the merged framelists stay as they
// are on disk, and the show file is not rewritten).
#if defined(HAVE_CORVA_APP)

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/FramelistFinder.h"
#include "app/Release.h"
#include "cli/Command.h"
#include "core/Folders.h"

#include "show/ShowFile.h"

namespace corva::cli {
namespace {

// Splits at commas and drops empty items: "a,,b," gives a and b.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

// Cuts at the last forward slash or backslash: "dir\x.flc" gives "x.flc", and a name with neither
// stays whole.
std::string BaseOf(const std::string& name) {
    const size_t k = name.find_last_of("/\\");
    return k == std::string::npos ? name : name.substr(k + 1);
}

struct TOptions {
    std::string Show, Name, Merge = "none";
    TMergeFormat Format = TMergeFormat::Fra;
    bool Music = false;
};

// Returns an empty string on success and a usage message otherwise. The first bare argument is the
// show; a second one is an error.
std::string Parse(const Args& args, TOptions& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i past the consumed value, so the loop does not read it again as an argument.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--name") {
            if (!value(o.Name)) return "--name needs a value";
        } else if (a == "--merge") {
            if (!value(o.Merge)) return "--merge needs all, none or a list of files";
        } else if (a == "--format") {
            std::string key;
            if (!value(key)) return "--format needs a value";
            bool found = false;
            for (const auto& f : MergeFormats())
                if (key == f.Key) o.Format = f.Format, found = true;
            if (!found) return "unknown format \"" + key + "\" (fra, ild-rgb, ild, flc, flx, fla)";
        } else if (a == "--music") {
            o.Music = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        } else if (o.Show.empty()) {
            o.Show = a;
        } else {
            return "more than one show given";
        }
    }
    if (o.Show.empty()) return "no show given";
    if (o.Name.empty()) return "--name is required";
    // The name's validity is left to ReleaseNameProblem; its message becomes the usage error.
    if (std::string why = ReleaseNameProblem(o.Name); !why.empty()) return why;
    return "";
}

int Release(const Args& args) {
    TOptions o;
    if (std::string why = Parse(args, o); !why.empty()) return UsageError("release: " + why);
    // Declared before the finder and the timeline, so the editor outlives the sources bound to it
    // when the locals are destroyed in reverse order.
    TEditorProg editor;
    editor.SetTempFolder(TempFolder());
    TDisplayableObject editorDoc(&editor);
    // The show's framelists open as the window opens them, bound to the editor.
    TShowFramelistFinder finder(o.Show,
                                [&](const std::string& file, TResult& why) -> std::unique_ptr<IFrameSource> {
                                    return OpenSource(file, &editor, &why);
                                });
    finder.EditorSource = &editorDoc;
    TTimeline timeline;
    TShowFile show(timeline);
    // Set before LoadShow, which resolves the show's framelist names through this callback.
    show.FindFramelist = finder.Callback();
    if (TResult r = show.LoadShow(o.Show); !r) return Failure(r.Describe());
    // Missing or failing framelists are only reported; the release still runs with what loaded.
    for (const TResult& e : finder.Failed)
        std::cerr << "corva-cli: release: " << e.Describe() << "\n";
    for (const std::string& name : finder.Missing)
        std::cerr << "corva-cli: release: framelist not found: " << name << "\n";
    for (const auto& p : show.Problems)
        if (!p.What.empty()) std::cerr << "corva-cli: release: " << o.Show << ": " << p.What << "\n";

    const std::vector<IFrameSource*> used = UsedSources(timeline);
    TReleaseRequest request;
    request.Name = o.Name;
    request.Format = o.Format;
    request.IncludeMusic = o.Music;
    if (o.Music && timeline.SongFile.empty()) std::cerr << "corva-cli: release: the show has no music\n";
    // "all" merges every source the show uses; "none" leaves Merge empty, so everything is copied.
    if (o.Merge == "all") {
        request.Merge = used;
    } else if (o.Merge != "none") {
        for (const std::string& item : SplitList(o.Merge)) {
            auto it = std::find_if(used.begin(), used.end(), [&](IFrameSource* s) {
                // Matches by full path or by base name: "party.flc" finds "/shows/party.flc". The
                // first matching source is taken.
                return s->GetFileName() == item || BaseOf(s->GetFileName()) == BaseOf(item);
            });
            if (it == used.end()) return UsageError("release: the show does not use \"" + item + "\"");
            // A file named twice is merged once.
            if (std::find(request.Merge.begin(), request.Merge.end(), *it) == request.Merge.end())
                request.Merge.push_back(*it);
        }
    }
    // If several scenes play a show from a framelist, the last one found sets the file.
    if (timeline.FramelistShow())
        for (auto& t : timeline.Tracks)
            for (auto& s : t->Scenes)
                if (s->SceneKind == skShowFromFramelist && s->Source.load())
                    request.IldaShowFile = s->Source.load()->GetFileName();

    // Say so before writing when the merged framelist's format cannot hold the frames as they play.
    if (!request.Merge.empty()) {
        // The losses only produce a warning; the release is still written.
        const std::vector<std::string> losses =
            MergeFormatLosses(request.Merge, request.Format, TempFolder());
        if (!losses.empty()) {
            std::string what;
            for (const std::string& l : losses)
                what += (what.empty() ? "" : ", ") + l;
            std::cerr << "corva-cli: release: a " << MergeFormatInfo(request.Format).Key
                      << " framelist cannot hold the merged frames as the show plays them (" << what
                      << "): the release will not play exactly like the show\n";
        }
    }
    TRelease release(timeline, &editor);
    release.WriteShow = ExportShowWriter(show);
    TReleaseReport report;
    // On success, prints the release folder and then each file written, indented below it.
    if (TResult r = release.Run(request, &report); !r) return Failure("release: " + r.Describe());
    std::cout << report.Folder << "\n";
    for (const auto& f : report.Files)
        std::cout << "  " << f << "\n";
    return 0;
}

Register reg(
    {"release",
     "release SHOW --name NAME [--merge all|none|FILE,...] [--format fra|ild-rgb|ild|flc|flx|fla] [--music]",
     "a releaseable show in the release folder: the show packaged with its framelists, merged or copied",
     Release,
     {{"--name NAME",
       "the release's name: the folder below the release folder and the files in it (required)"},
      {"--merge all|none|FILE,...",
       "merge every framelist of the show, none (the default: they are copied) or "
       "the ones named, into one framelist"},
      {"--format KEY", "the merged framelist's format: fra (the default), ild-rgb, ild, flc, flx or fla"},
      {"--music", "copy the show's song into the release too"}},
     {{"corva-cli release party.shw --name party --merge all --format ild-rgb --music",
       "one true-colour ILDA framelist, the show and its song in release/party"}}});

} // namespace
} // namespace corva::cli

#endif
