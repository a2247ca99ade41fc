#include "app/ShowLoader.h"

#include <algorithm>
#include <filesystem>

#include "app/FramelistFinder.h"
#include "editor/DisplayableObject.h"
#include "show/ShowFile.h"

namespace corva {

namespace {

bool EndsWithUpper(const std::string& file, const char* ext) { return UpperAscii(file).ends_with(ext); }

} // namespace

std::string ShowFramelistName(const TFramelistQuery& q) {
    std::string name = q.File.empty() ? q.Stored : q.File;
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

std::string FindShowFramelistFile(const TFramelistQuery& q, const std::string& showFile) {
    for (const std::string& candidate : FramelistCandidates(q.File.empty() ? q.Stored : q.File, showFile)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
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

std::unique_ptr<IFrameSource> OpenFramelistSource(const std::string& file, TResult& why) {
    auto source = std::make_unique<TFramelistSource>(file);
    why = LoadAnyFramelist(source->Anim, file);
    if (!why) return nullptr;
    return source;
}

TResult LoadShowOrFramelist(const std::string& file, double rate, TLoadedShow& show) {
    if (IsShowFileName(file)) {
        TShowFramelistFinder finder(file, OpenFramelistSource);
        TResult r = LoadShowFile(show.Timeline, file, finder.Callback());
        for (auto& s : finder.Sources)
            show.Sources.push_back(std::move(s));
        show.Missing = finder.Missing;
        show.Failed = finder.Failed;
        if (!r) return r;
        // The whole show: up to the latest scene end.
        for (auto& track : show.Timeline.Tracks)
            for (auto& scene : track->Scenes) show.Length = std::max<double>(show.Length, scene->End());
        if (show.Length <= 0) return TResult::Fail(file, 0, "the show has no scenes");
        return TResult::Success();
    }
    auto source = std::make_unique<TFramelistSource>(file);
    TResult r = LoadAnyFramelist(source->Anim, file);
    if (!r) return r;
    if (source->Anim.GetFrameCount() == 0) return TResult::Fail(file, 0, "the framelist has no frames");
    TScene* scene = show.Timeline.CreateShowFromFramelist(source.get(), rate);
    if (!scene) return TResult::Fail(file, 0, "cannot build a show from the framelist");
    show.Length = scene->End();
    show.Sources.push_back(std::move(source));
    return TResult::Success();
}

} // namespace corva
