// The editor scene: the editable content of one laser frame, its five layers, its render into
// the output frame, its chunk record, undo files, copies and the scene-wide recolouring.
//
// Threads: the scene is edited on the user-interface thread. Its output frame may be rendered by
// whichever thread finds it dirty, the play thread included. Every change of what a render reads
// and every render hold the scene's lock (recursive, so an edit may render); threads other than
// the editing one take the picture with CopyOutput, which renders and copies under the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Frame.h"
#include "editor/Shapes.h"

namespace corva {

class TChunkReader;
class TEditorProg;

class TLayer {
public:
    std::string Name;
    std::atomic<bool> Active{true};
    std::atomic<bool> Visible{true};
    TEditorProg* Editor = nullptr;
    int32_t IsCurrent = 0;

    void Write(TChunkWriter& w) const;
    // Reads chunk 140: Active, Visible and a zero-terminated name.
    bool Read(TChunkPayload& p);
};

// A picture for ColorFromPicture: width × height pixels of red, green, blue bytes, row by row.
struct RgbImage {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Bytes;
};

// A rectangle in frame units (the editor's selection region).
struct TRegion {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The last position of the output device, where a render without return starts (the play thread
// keeps it).
void SetDeviceLastPosition(float x, float y);
TVector DeviceLastPosition();

class TGRScene {
public:
    explicit TGRScene(TEditorProg* editor = nullptr);
    ~TGRScene();
    TGRScene(const TGRScene&) = delete;
    TGRScene& operator=(const TGRScene&) = delete;

    // Takes ownership; a native line gets the native frame (created for the first one).
    TGRObj* AddObject(std::unique_ptr<TGRObj> obj, bool update);
    TGRGroup* AddGroup(std::unique_ptr<TGRGroup> group);
    // Removes and frees a group (members leave it); false and error 165 when it is not here.
    bool RemoveGroup(TGRGroup* group);
    // Removes and frees an object (and it leaves its groups).
    bool DeleteObject(TGRObj* obj);
    // Removes an object, or a group with all its members (nested groups included).
    bool DeleteWithMembers(TGRObj* obj);
    void Clear();
    void Invalidate();
    void RebuildAll();
    // Renders the output frame; excluded holds layer indexes to leave out (a masked render goes
    // to a separate frame, see RenderMasked).
    TFrameObj* Render(const std::set<int32_t>* excluded = nullptr);
    // Renders into dest without touching the output frame (layers hidden for one view only).
    void RenderMasked(TFrameObj& dest, const std::set<int32_t>& excluded);
    // The output frame, rendered first when dirty.
    TFrameObj* GetOutput();
    // Renders when dirty and copies the output points into dest (for threads other than the
    // editing one; dest keeps its capacity when it is large enough).
    void CopyOutput(TFrameObj& dest);
    void DrawScene(const TGRScreen& screen, bool xorMode);
    // pixelsPerUnit converts a distance in frame units into screen pixels along x.
    TGRObj* FindObjectAt(bool onlyVisible, float x, float y, double pixelsPerUnit);
    void SaveToStream(TChunkWriter& w);
    void LoadFromStream(TChunkReader& r);
    // Writes the whole record (100, 120, 30, 130, scene chunks, 110).
    bool SaveRecord(TChunkWriter& w);
    bool SaveUndoStep();
    // Goes back one step; false, with the drawing unchanged, when there is none or it cannot be read.
    bool Undo();
    std::unique_ptr<TGRScene> CloneScene();
    // Turns the output frame's visible runs into polylines of one group on the current layer.
    void ImportFrame(bool keepExisting);
    // The same from another frame's points.
    void ImportFrame(const TFrameObj& frame, bool keepExisting);
    // "Trace background": traces the picture (threshold 10 from the menu) and imports the outline
    // beside the objects already here. False, with the scene unchanged, when the trace yields
    // nothing.
    bool TraceBackground(const RgbImage& picture, int threshold = 10);
    void ShiftNativeRanges(int32_t index, bool inserted);
    void RecolorRegion(uint32_t color);
    void ColorFromPicture(const RgbImage& picture);

    // The native frame (created empty when the scene has none).
    TFrameObj* EnsureNativeFrame();
    void SetNativeFrame(TFrameObj* frame, bool owned);
    std::string UndoFileName(int32_t step) const;
    int32_t LayerIndexOf(const TLayer* layer) const;
    TLayer* LayerAt(int32_t index) const;
    std::recursive_mutex& Mutex() { return mutex_; }

    std::vector<std::unique_ptr<TGRObj>> Objects;
    std::vector<std::unique_ptr<TGRGroup>> Groups;
    TGRScreen* Screen = nullptr;
    int32_t OutputCount = 0;
    std::vector<TTeachInRecord*> TeachIns;
    TEditorProg* Editor = nullptr;
    std::unique_ptr<TFrameObj> OutputFrame;
    TFrameObj* NativeFrame = nullptr;
    bool OwnsNativeFrame = false;
    bool Modified = false;
    int32_t UndoCount = 0;
    TGRObj* DragObject = nullptr;
    int32_t SceneId = 0;
    // The temporary folder of undo files and copies when the scene has no editor.
    std::string TempFolder;

    static constexpr int32_t RenderLimit = 14985;
    static constexpr int32_t MaxNativePoints = 65535;

private:
    void RenderInto(TFrameObj& f, const std::set<int32_t>* excluded);
    void ReadRecordBody(TChunkReader& r, bool intoNative);
    // Whether an undo record has the shape ReadRecordBody needs, checked on a copy of the reader.
    bool UndoRecordUsable(TChunkReader probe);
    void ImportPoints(const std::vector<TFramePoint>& pts, bool keepExisting);
    const std::string& Folder() const;
    std::unique_ptr<TFrameObj> ownedNative_;
    std::recursive_mutex mutex_;
};

// Renders a scene for a frame's Render procedure.
void RenderSceneProc(TGRScene* scene, void* extra);

// Native frame point records (11 bytes) of editor documents. A frame of more than 65535 points
// does not fit its 16-bit count: nothing is written and the answer is false.
bool WriteNativeFrame(TChunkWriter& w, TFrameObj* frame);
// Reads chunk 30 into frame (emptied first); false when the count disagrees with the length.
bool ReadNativeFrame(TChunkPayload& p, TFrameObj& frame);

} // namespace corva
