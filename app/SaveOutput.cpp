/*
 * Turns a file and filter chosen by the user into an output target and records the timeline's play
 * range into it. AskOutputFile asks through IQuestions, OutputFileFor completes the name from the
 * filter table, and RecordOutputFile runs the recording. It streams each frame into the file when
 * the name's format streams, otherwise it collects the frames in memory and writes them with
 * SaveAnimAsFra at the end.
 */
#include "app/SaveOutput.h"

#include <atomic>
#include <filesystem>

#include "app/Workspace.h"
#include "core/FramelistStream.h"
#include "editor/DisplayableObject.h"

namespace corva {

namespace {

// The comparison is done in upper case, so ".fra" and ".FRA" both match; a name shorter than four
// characters never matches.
bool EndsWithFra(const std::string& name) {
    const std::string up = UpperAscii(name);
    return up.size() >= 4 && up.compare(up.size() - 4, 4, ".FRA") == 0;
}

} // namespace

const std::vector<TOutputFilterInfo>& OutputFilters() {
    static const std::vector<TOutputFilterInfo> filters = {
        {ofFrames, "Frames", "*.fla *.ild *.flc *.flx", ".fla"},
        {ofIldaRgb, "Ilda RGB (16 mio. colors)", "*.ild", ".ild"},
        {ofIlda, "Ilda standard (256 colors)", "*.ild", ".ild"},
        {ofFlc, "FLC", "*.flc", ".flc"},
        {ofFlx, "FLX", "*.flx", ".flx"},
        {ofFla, "FLA", "*.fla", ".fla"},
    };
    return filters;
}

const TOutputFilterInfo& OutputFilterInfo(int32_t filter) {
    for (const auto& f : OutputFilters())
        if (f.Filter == filter) return f;
    // An unknown filter falls back to the first entry, "Frames" with ".fla".
    return OutputFilters().front();
}

TOutputFile OutputFileFor(const std::string& chosen, int32_t filter) {
    TOutputFile out;
    // An empty choice means cancelled: File stays empty, which RecordOutputFile rejects.
    if (chosen.empty()) return out;
    const TOutputFilterInfo& info = OutputFilterInfo(filter);
    out.File = chosen;
    // A name the framelist writers would not know by its extension ("out", "out.txt") gets the
    // filter's, so that the file written is the one the user sees named.
    const std::string base = std::filesystem::path(chosen).filename().string();
    if (FormatFromName(base) == TFramelistFormat::None && !EndsWithFra(base)) out.File += info.Extension;
    // Only the RGB ILDA filter asks for true colour.
    out.TrueColor = info.Filter == ofIldaRgb;
    return out;
}

TOutputFile AskOutputFile(IQuestions& questions, int32_t& filter) {
    // A refused overwrite asks again; an empty answer ends the loop with an empty target.
    for (;;) {
        const std::string chosen = questions.SaveOutputFile(filter);
        if (chosen.empty()) return {};
        TOutputFile out = OutputFileFor(chosen, filter);
        std::error_code ec;
        if (!std::filesystem::exists(out.File, ec) || questions.Overwrite(out.File)) return out;
    }
}

TResult RecordOutputFile(TTimeline& timeline, const TOutputFile& target, TRecordOptions options,
                         IJobProgress* progress) {
    if (target.File.empty()) return TResult::Fail("", -1, "no file given");
    // A range whose To is not above From (From 5, To 5) records nothing.
    if (!(options.To > options.From))
        return TResult::Fail(target.File, -1, "nothing to record: the play range is empty");
    // The flag lives on this stack frame; options points at it only for the recording calls below.
    std::atomic<bool> abort{false};
    options.Abort = &abort;
    options.Progress = [&](int percent) {
        if (!progress) return;
        progress->Percent(percent);
        // The stop request is polled only when the recording reports a percentage.
        if (progress->StopRequested()) abort = true;
    };
    if (progress) progress->Show("export (ESC to stop)", "converting...");
    auto saving = [&] {
        if (!progress) return;
        progress->Show("export (ESC to stop)", "saving...");
        progress->Percent(100);
    };

    // Used only for its default IldaFormat when opening the stream.
    TAnim defaults;
    if (TFramelistStream::Streams(target.File)) {
        // Frames go to the file as they are recorded: a long show needs no more memory than a
        // short one. Without Commit the target stays as it was.
        struct TFileSink : IRecordSink {
            TFramelistStream Out;
            TResult Put(const TFrameObj& frame) override { return Out.Put(frame); }
        } sink;
        if (TResult r = sink.Out.Open(target.File, defaults.IldaFormat, target.TrueColor); !r) return r;
        if (TResult r = RecordOutput(timeline, options, sink); !r) return r;
        saving();
        return sink.Out.Commit();
    }
    TAnim recorded;
    if (TResult r = RecordOutput(timeline, options, recorded); !r) return r;
    saving();
    recorded.HasColorTable = target.TrueColor;
    return SaveAnimAsFra(recorded, target.File);
}

} // namespace corva
