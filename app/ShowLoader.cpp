/*
 * Builds a TLoadedShow either from a show file or from a single framelist wrapped in a one-scene
 * timeline. For a show file, a callback resolves each framelist the show names, loading it once
 * and sharing it. Loaded framelists are owned by show.Sources, so the pointers handed to scenes
 * stay valid while the show lives. Names that cannot be found or read are listed once in
 * show.Missing. The show's length is the latest scene end.
 */
#include "app/ShowLoader.h"

#include <algorithm>
#include <filesystem>

#include "editor/DisplayableObject.h"
#include "show/ShowFile.h"

namespace corva {

namespace {

// Compares on the uppercased name, so ".shw" and ".SHW" both match.
bool EndsWithUpper(const std::string& file, const char* ext) { return UpperAscii(file).ends_with(ext); }

IFrameSource* OpenShowFramelist(const TFramelistQuery& q, const std::string& showFile, TLoadedShow& show) {
    // Editor framelists are not opened from files here.
    if (q.Kind == TFramelistQuery::Editor) return nullptr;
    const std::string name = ShowFramelistName(q);
    // A framelist named by several scenes is loaded once and shared.
    for (auto& s : show.Sources)
        if (s->GetFileName() == name) return s.get();
    const std::string found = FindShowFramelistFile(q, showFile);
    if (!found.empty()) {
        auto source = std::make_unique<TFramelistSource>(name);
        // A file that exists but fails to load also ends up in Missing.
        if (LoadAnyFramelist(source->Anim, found)) {
            show.Sources.push_back(std::move(source));
            return show.Sources.back().get();
        }
    }
    // Each missing name is recorded only once.
    if (std::find(show.Missing.begin(), show.Missing.end(), name) == show.Missing.end()) show.Missing.push_back(name);
    return nullptr;
}

} // namespace

std::string ShowFramelistName(const TFramelistQuery& q) {
    std::string name = q.File.empty() ? q.Stored : q.File;
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// Stored names may come from Windows ("C:\shows\a.flx"), so the name is tried as it stands,
// then its base name beside the show, then in the current folder.
std::string FindShowFramelistFile(const TFramelistQuery& q, const std::string& showFile) {
    const std::string name = ShowFramelistName(q);
    const std::filesystem::path base = std::filesystem::path(name).filename();
    const std::filesystem::path folder = std::filesystem::path(showFile).parent_path();
    for (const std::filesystem::path& candidate : {std::filesystem::path(name), folder / base, base}) {
        std::error_code ec;
        // Errors from is_regular_file go into ec and count as not found; without a folder, folder
        // / base equals base.
        if (!candidate.empty() && std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

bool IsShowFileName(const std::string& file) {
    for (const char* ext : {".SHW", ".ANI", ".MRS", ".SHO"})
        if (EndsWithUpper(file, ext)) return true;
    return false;
}

TResult LoadAnyFramelist(TAnim& anim, const std::string& file) {
    if (EndsWithUpper(file, ".FRA")) return LoadFraIntoAnim(file, anim);
    return anim.LoadFromFile(file);
}

TResult LoadShowOrFramelist(const std::string& file, double rate, TLoadedShow& show) {
    if (IsShowFileName(file)) {
        TResult r = LoadShowFile(show.Timeline, file,
                                 [&](const TFramelistQuery& q) { return OpenShowFramelist(q, file, show); });
        if (!r) return r;
        // The whole show: up to the latest scene end.
        for (auto& track : show.Timeline.Tracks)
            for (auto& scene : track->Scenes) show.Length = std::max<double>(show.Length, scene->End());
        // A show whose scenes all end at or before 0 is refused.
        if (show.Length <= 0) return TResult::Fail(file, 0, "the show has no scenes");
        return TResult::Success();
    }
    auto source = std::make_unique<TFramelistSource>(file);
    TResult r = LoadAnyFramelist(source->Anim, file);
    if (!r) return r;
    // An empty framelist is refused before a scene is built from it.
    if (source->Anim.GetFrameCount() == 0) return TResult::Fail(file, 0, "the framelist has no frames");
    TScene* scene = show.Timeline.CreateShowFromFramelist(source.get(), rate);
    if (!scene) return TResult::Fail(file, 0, "cannot build a show from the framelist");
    show.Length = scene->End();
    // Moved into Sources only on success, so on any failure the source is freed.
    show.Sources.push_back(std::move(source));
    return TResult::Success();
}

} // namespace corva
