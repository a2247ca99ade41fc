// Finding the framelists a show file names, for every program that reads shows: the window, the
// command line's render, play, release and info.
//
// Stored names often come from Windows ("C:\shows\a.flx", ".\a.flx"): "\" counts as a folder
// separator. A name is tried as it stands, then its base name in the show's folder, then its base
// name in the current folder. Each file is opened once, however many scenes name it.
//
// Threads: the thread that loads the show.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FrameSource.h"
#include "core/Result.h"
#include "show/ShowFile.h"

namespace corva {

// The files to try for a stored framelist name, in order.
std::vector<std::string> FramelistCandidates(const std::string& stored, const std::string& showFile);

class TShowFramelistFinder {
public:
    // Opens a framelist file as a source; none with why set when it cannot be read.
    using TOpen = std::function<std::unique_ptr<IFrameSource>(const std::string& file, TResult& why)>;

    TShowFramelistFinder(std::string showFile, TOpen open)
        : showFile_(std::move(showFile)), open_(std::move(open)) {}
    TShowFramelistFinder(const TShowFramelistFinder&) = delete;
    TShowFramelistFinder& operator=(const TShowFramelistFinder&) = delete;

    // The show reader's question (TShowFile::FindFramelist): the source, or none.
    IFrameSource* Find(const TFramelistQuery& q);
    TFramelistFinder Callback() {
        return [this](const TFramelistQuery& q) { return Find(q); };
    }

    // The answer for the editor's own framelist ("Editor"); none by default.
    IFrameSource* EditorSource = nullptr;
    // Every source opened, in the order the show first named them.
    std::vector<std::unique_ptr<IFrameSource>> Sources;
    // Stored names (with "/" for "\") that no candidate file answered, each once.
    std::vector<std::string> Missing;
    // Files that were found but could not be read.
    std::vector<TResult> Failed;

private:
    IFrameSource* Open(const std::string& file);

    std::string showFile_;
    TOpen open_;
    std::vector<std::string> opened_; // the file of each source, as found
};

} // namespace corva
