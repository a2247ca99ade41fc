// The framelist tabs' rules without a window: the view state each tab keeps, the mouse rules of
// the thumbnail view, the save filters and the "  Changed framelists" dialog's decisions. The
// commands that change frames are TWorkspace calls (FrameCommands.cpp).
//
// Threads: user-interface thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corva {

class IQuestions;
class TGRScene;
class TDisplayableObject;

// What a framelist tab remembers while another tab is shown.
struct TFrameView {
    // The frame last clicked; -1 only while the source has no frames.
    int32_t CurrentFrame = -1;
    // The frame a Shift-click extends from.
    int32_t Anchor = -1;
    // The marked range, first <= last inside the framelist; -1 for none.
    int32_t MarkFirst = -1, MarkLast = -1;
    // The frame shown in the editor.
    int32_t EditorFrame = 0;
    // The view's scroll position when the tab was left.
    int32_t ScrollPosition = 0;
    bool EditorShown = false;

    bool HasMark() const { return MarkFirst >= 0 && MarkLast >= MarkFirst; }
    bool Marked(int32_t frame) const { return HasMark() && frame >= MarkFirst && frame <= MarkLast; }
    void ClearMark() { MarkFirst = MarkLast = -1; }
    // Marks a..b in either order, cut to the framelist; nothing when no frame of it is inside.
    void SetMark(int32_t a, int32_t b, int32_t frameCount);
    // A press on the cell of frame index (first shown + column + row × columns): the current
    // frame, the anchor or the Shift range. Returns whether the press fell past the last frame.
    bool Press(int64_t index, int32_t frameCount, bool shift);
    // Keeps every index inside a framelist of frameCount frames (after frames went or came).
    void Fit(int32_t frameCount);
};

// The thumbnail grid: cells of CellSize pixels, at least one column and one row however small.
struct TThumbnailGrid {
    static constexpr int32_t CellSize = 50;
    int32_t Columns = 1, Rows = 1;
    static TThumbnailGrid ForSize(int32_t width, int32_t height, int32_t cell = CellSize);
    // Scroll bar steps: small = Columns, large = Columns × (Rows − 1) (at least Columns).
    int32_t SmallStep() const { return Columns; }
    int32_t LargeStep() const { return std::max(Columns, Columns * (Rows - 1)); }
    // The first frame shown for a scroll position: rounded down to a whole row.
    int32_t FirstShown(int32_t position) const { return position < 0 ? 0 : position - position % Columns; }
    // The scroll position that keeps current in sight.
    int32_t Follow(int32_t position, int32_t current) const;
};

// The save dialog's filters, numbered as the dialog reports them.
enum TFramelistFilter : int32_t {
    ffFra = 1,
    ffIldaTrueColor = 2,
    ffIlda = 3,
    ffFlc = 4,
    ffFlx = 5,
    ffFla = 6,
};
inline constexpr std::array<const char*, 6> kFramelistSaveFilters = {
    "Frames (*.fra)",
    "Ilda RGB (16 mio. colors) (*.ild)",
    "Ilda standard (256 colors) (*.ild)",
    "Framelist (*.flc)",
    "Framelist (*.flx)",
    "Framelist (*.fla)",
};
// What a save writes: the chosen name with the filter's extension, and true colour for ILDA.
struct TSaveTarget {
    std::string File;
    bool TrueColor = false;
};
TSaveTarget SaveTarget(const std::string& chosen, int32_t filter);
// The filter the save dialog starts with for a source's file.
int32_t FilterForFile(const std::string& file, bool trueColor);

// "  Changed framelists": the check list and what its buttons decide. Save is called for each
// framelist to save, in list order; false means that save was cancelled or failed.
class TChangedFramelists {
public:
    enum class TOutcome { StayOpen, Ok, Cancel };
    explicit TChangedFramelists(std::vector<std::string> names);

    TOutcome SaveSelected(IQuestions* questions);
    TOutcome SaveAll();
    TOutcome DontSave() { return TOutcome::Ok; }
    TOutcome Cancel() { return TOutcome::Cancel; }
    void SelectAll();
    void InvertSelection();

    std::vector<std::string> Names;
    std::vector<bool> Checked;
    std::function<bool(size_t)> Save;
};

// The framelist tabs' state beside the sources: each source's view, the frame clipboard and the
// last click's past-the-end flag.
struct TFramelistState {
    std::map<const TDisplayableObject*, TFrameView> Views;
    // Frames copied with "&Copy frames" and "C&ut frames"; owned.
    std::vector<std::unique_ptr<TGRScene>> Clipboard;
    bool ClickedPastEnd = false;

    TFramelistState();
    ~TFramelistState();
};

} // namespace corva
