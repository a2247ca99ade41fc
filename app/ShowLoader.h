// A show ready to play or render, from a show file with the framelists it names, or from a single
// framelist that plays as a show of one scene. Used by the window and the command line.
//
// Threads: the user-interface thread (or the command line's one thread) loads; playback reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Anim.h"
#include "core/FrameSource.h"
#include "core/Result.h"
#include "show/ShowFile.h"
#include "show/Timeline.h"

namespace corva {

// A framelist as the source of a show's scene.
class TFramelistSource : public IFrameSource {
public:
    explicit TFramelistSource(std::string file) : file_(std::move(file)) {}
    TFrameObj* GetFrame(int index) override { return Anim.GetFrame(index); }
    int GetFrameCount() override { return Anim.GetFrameCount(); }
    std::string GetFileName() const override { return file_; }
    TAnim* GetFramelist() override { return &Anim; }
    TAnim Anim;

private:
    std::string file_;
};

struct TLoadedShow {
    TTimeline Timeline;
    std::vector<std::unique_ptr<TFramelistSource>> Sources;
    double Length = 0; // ticks
    // Framelists the show names that were not found (their scenes play nothing).
    std::vector<std::string> Missing;
};

// The name a show gives one of its framelists, with "/" for the backslash.
std::string ShowFramelistName(const TFramelistQuery& q);
// The file a show's framelist is read from: the name as it stands, its base name beside the show,
// then in the current folder; empty when none exists.
std::string FindShowFramelistFile(const TFramelistQuery& q, const std::string& showFile);
// .shw, .ani, .mrs (and the legacy .sho).
bool IsShowFileName(const std::string& file);
// Any framelist the program reads, chosen by its extension (.fra through the editor's documents).
TResult LoadAnyFramelist(TAnim& anim, const std::string& file);
// Loads SHOW|FRAMELIST; a framelist becomes a show of one scene at rate frames per second.
TResult LoadShowOrFramelist(const std::string& file, double rate, TLoadedShow& show);

} // namespace corva
