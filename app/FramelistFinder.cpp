/*
 * Resolves the framelist names a show stores into opened frame sources. Find answers each query by
 * kind: the editor's source as set, a file the show reader offers opened as it stands, or a stored
 * name tried through FramelistCandidates until one opens. Open keeps opened_ and Sources side by
 * side, so a file reached under any spelling is opened once. Names no candidate answers go to
 * Missing, and files that would not open go to Failed.
 */
#include "app/FramelistFinder.h"

#include <algorithm>
#include <filesystem>

namespace corva {

namespace fs = std::filesystem;

namespace {

// Windows names split into folders on every platform: "C:\shows\a.flx" becomes "C:/shows/a.flx".
std::string Slashed(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The same file under two names (relative and absolute, "a/../b") is one file.
std::string Identity(const std::string& file) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(file, ec);
    // When the path cannot be made canonical, the name as given is its identity, so only the same
    // spelling matches it again.
    return ec ? file : p.string();
}

} // namespace

std::vector<std::string> FramelistCandidates(const std::string& stored, const std::string& showFile) {
    std::vector<std::string> out;
    const std::string name = Slashed(stored);
    if (name.empty()) return out;
    out.push_back(name);
    const fs::path base = fs::path(name).filename();
    // A name ending in "/" has no base name, so only the name itself is tried.
    if (base.empty()) return out;
    std::string folder = fs::path(showFile).parent_path().string();
    // A show file with no folder part, such as "s.shw", gives "./a.flx"; with show "/x/s.shw" and
    // stored "C:\a.flx" the candidates are "C:/a.flx", "/x/a.flx" and "a.flx".
    if (folder.empty()) folder = ".";
    out.push_back((fs::path(folder) / base).string());
    out.push_back(base.string());
    return out;
}

IFrameSource* TShowFramelistFinder::Open(const std::string& file) {
    std::error_code ec;
    // A file that is not there is not a failure: the caller goes on to its next candidate.
    if (file.empty() || !fs::is_regular_file(file, ec)) return nullptr;
    const std::string id = Identity(file);
    for (size_t k = 0; k < opened_.size(); ++k)
        if (opened_[k] == id) return Sources[k].get();
    TResult why;
    // Without an opener every found file counts as unreadable.
    std::unique_ptr<IFrameSource> source = open_ ? open_(file, why) : nullptr;
    if (!source) {
        // An opener that returns none but leaves why as success still gets a failure recorded.
        TResult failed = why.Ok ? TResult::Fail(file, -1, "cannot be opened as a framelist") : why;
        if (std::none_of(Failed.begin(), Failed.end(),
                         [&](const TResult& r) { return r.File == failed.File; }))
            Failed.push_back(std::move(failed));
        return nullptr;
    }
    opened_.push_back(id);
    Sources.push_back(std::move(source));
    return Sources.back().get();
}

IFrameSource* TShowFramelistFinder::Find(const TFramelistQuery& q) {
    if (q.Kind == TFramelistQuery::Editor) return EditorSource;
    // The show reader offers the files it found; asked, the finder looks for itself.
    if (q.Kind == TFramelistQuery::Open) return Open(Slashed(q.File));
    for (const std::string& candidate : FramelistCandidates(q.Stored.empty() ? q.File : q.Stored, showFile_))
        if (IFrameSource* s = Open(candidate)) return s;
    const std::string name = Slashed(q.Stored.empty() ? q.File : q.Stored);
    // A name is listed once however many scenes name it.
    if (std::find(Missing.begin(), Missing.end(), name) == Missing.end()) Missing.push_back(name);
    return nullptr;
}

} // namespace corva
