// Editor objects: the point record, colour segments and the common object class.
//
// An editor object keeps its shape parameters, an outline (the shape as points in frame units,
// for drawing and hit tests) and its output points (the outline sampled and dwelt the way the
// laser must scan it). The scene joins the output points of its objects into its output frame.
//
// Threads: objects are edited on the user-interface thread. Everything a render reads (output
// points, colours, layer, native frame points) is changed only under the owning scene's lock, so
// a render on the play thread never sees a half-built object (see TGRScene).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Canvas.h"
#include "core/Geometry.h"

namespace corva {

class TChunkWriter;
class TChunkPayload;
class TGRScene;
class TGRGroup;
class TLayer;

// Point types: the status byte of the frame point the editor point becomes.
enum : int32_t { PtBlank = 0, PtLine = 1, PtVertex = 2 };

// Chunk tags of the editor's streams.
enum : int32_t {
    TagRecordStart = 100,
    TagRecordEnd = 110,
    TagFrameStart = 120,
    TagNativeFrame = 30,
    TagSceneStart = 130,
    TagLayer = 140,
    TagEndOfObjects = 150,
    TagSceneId = 151,
    TagObject = 1100,
    TagAccent = 1101,
    TagRect = 1110,
    TagEllipse = 1120,
    TagLine = 1130,
    TagPolyLine = 1140,
    TagBSpline = 1150,
    TagNativeLine = 1170,
    TagBeam = 1180,
    TagGroup = 1310,
    TagText = 1320,
    TagTeachIn = 1500,
    TagColorSegment = 1600,
};

// Group and layer indexes at or above this mark name a group in a member list (nested groups)
// and are reduced by 1000000 when read.
constexpr int32_t GroupIndexMark = 1000000;

class TGRPoint : public TVector {
public:
    TGRPoint() : TVector(0, 0, 2047, 1) {}
    TGRPoint(float x, float y, float z = 2047, int32_t type = PtVertex)
        : TVector(x, y, z, 1), PointType(type) {}
    explicit TGRPoint(const TVector& v) : TVector(v.X, v.Y, v.Z, v.W) {}

    // Copies position, repeats, type and colour, not the path position or the outline mark.
    void CopyFrom(const TGRPoint& p) {
        SetXYZW(p.X, p.Y, p.Z, p.W);
        Repeats = p.Repeats;
        PointType = p.PointType;
        Color = p.Color;
        OwnColor = p.OwnColor;
    }

    uint8_t Repeats = 0;
    int32_t PointType = PtVertex;
    uint32_t Color = 0;
    bool OwnColor = false;
    // Outline segment index in the high 16 bits, fraction of the segment in the low 16 bits.
    uint32_t PathPos = 0;
    bool OnOutline = false;
};

struct TGRColorInfo {
    uint32_t StartPos = 0, EndPos = 0; // [StartPos, EndPos), fractions 0..65535 of one segment
    uint32_t Color = 0;
};

// The colour intervals of one outline segment.
struct TGRColorInfos {
    std::vector<TGRColorInfo> Infos;
    int32_t UseObjectColor = 0;
    uint32_t SegmentKey = 0; // segment index << 16
};

// A recorded movement attached to an object (chunk 1500): timed positions in editor units. The
// show model plays it; the editor keeps, reads and writes it.
struct TTeachInRecord {
    struct Sample {
        int64_t Time = 0;
        int32_t X = 0, Y = 0;
    };
    std::vector<Sample> Samples;
    int64_t FirstTime = 0, LastTime = 0;

    void Write(TChunkWriter& w) const;
    // False when the count disagrees with the chunk's size.
    bool Read(TChunkPayload& p);
};

// Where the editor draws: the editor canvas with its mapping from frame units to pixels, and the
// small preview canvas.
struct TGRScreen {
    ICanvas* Canvas = nullptr;
    ICanvas* Preview = nullptr;
    double ScaleX = 1, ScaleY = 1;   // pixels per frame unit
    double OriginX = 0, OriginY = 0; // frame coordinates at the canvas's top left
    double PreviewScaleX = 0.05, PreviewScaleY = 0.05;
    TColor Background = Rgb(0, 0, 0);

    int ToX(double x) const { return ClampToInt(Nearest((x - OriginX) * ScaleX)); }
    int ToY(double y) const { return ClampToInt(Nearest((y - OriginY) * ScaleY)); }
    int PreviewX(double x) const { return ClampToInt(Nearest(x * PreviewScaleX)); }
    int PreviewY(double y) const { return ClampToInt(Nearest(y * PreviewScaleY)); }
};

// The editor output settings, read from the settings values at each build.
struct TOutputSettings {
    double PointSpacing;
    int32_t MaxCornerRepeats;
    double CornerFactor;
    int32_t StartRepeats, EndRepeats;
    static constexpr double MinCornerAngle = 0.31415927;
    static constexpr int32_t BeamRepeats = 5;
    static TOutputSettings Current();
};

// Notifications to the main window (user-interface thread): an object's output changed; an
// object was moved to a new position.
struct TEditorListeners {
    std::function<void(class TGRObj*)> OutputChanged;
    std::function<void(const TVector&)> PositionChanged;
    // An object is being freed (teach-in links drop it before the play thread can reach it).
    std::function<void(class TGRObj*)> Destroyed;
};
TEditorListeners& EditorListeners();

// The grip a tool puts on an object.
enum class TGripKind { Rect, Poly, BSpline };

enum class TGRKind { Object, Beam, Ellipse, Rect, Line, PolyLine, BSpline, NativeLine, Letter, Group, Text };

class TGRObj {
public:
    TGRObj();
    virtual ~TGRObj();
    TGRObj(const TGRObj&) = delete;
    TGRObj& operator=(const TGRObj&) = delete;

    virtual TGRKind Kind() const { return TGRKind::Object; }
    bool IsGroup() const { return Kind() == TGRKind::Group || Kind() == TGRKind::Text; }

    // Slots, in the order every class keeps.
    virtual TVector StartPoint() const { return Position; }
    virtual TVector EndPoint() const { return Position; }
    virtual void SetLayer(TLayer* layer);
    virtual void SetColor(uint32_t color);
    virtual void SetAccent(int32_t n);
    virtual int32_t GetAccent() const { return Accent; }
    virtual void SetAccentColor(int32_t color);
    uint32_t ColorAt(uint32_t pathPos) const;
    void SetColorRange(uint32_t fromPos, uint32_t toPos, uint32_t color);
    // A new empty object of the same class.
    virtual std::unique_ptr<TGRObj> Create() const { return std::make_unique<TGRObj>(); }
    virtual void Assign(const TGRObj& source);
    virtual void Draw(const TGRScreen& screen, bool xorMode, bool previewOnly);
    virtual void SetFrame(float x0, float y0, float dx, float dy);
    virtual void AddVertex(float x0, float y0, float dx, float dy);
    virtual void BuildOutput();
    virtual void MoveBy(float dx, float dy, bool notify);
    virtual void SetPreviewOffset(float dx, float dy);
    virtual TGripKind GripKind() const { return TGripKind::Rect; }
    virtual void BuildOutline() {}
    virtual float DistanceTo(float x, float y);
    virtual void Transform(TTransformation& t);
    void WriteHeader(TChunkWriter& w, int32_t tag, uint32_t extraLength) const;
    // Reads the common fields and adopts the pending colour segments; false when the payload is
    // too short or a coordinate is not a finite frame coordinate.
    bool ReadHeader(TChunkPayload& p, std::vector<TGRColorInfos>* pending);
    // Writes the object's own chunk; false when the class writes none (letters).
    virtual bool SaveToStream(TChunkWriter& w) const;
    virtual bool LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) {
        return ReadHeader(p, pending);
    }
    virtual void Refresh() {}
    // A copy of the same class without a scene.
    virtual std::unique_ptr<TGRObj> Clone(TGRScene* scene) const;

    void ClearPoints();
    TGRPoint& AddOutputPoint(int32_t type, int32_t repeats, uint32_t pathPos, float y, float x,
                             float z = 2047);
    TGRPoint& AddColoredOutputPoint(int32_t type, int32_t repeats, uint32_t pathPos, uint32_t color, float y,
                                    float x, float z = 2047);
    TGRPoint& AddFramePoint(const struct TFramePoint& fp, uint32_t pathPos);

    // Marks the scene's output dirty.
    void Changed();
    bool OnVisibleLayer() const;

    TVector Position{0, 0, 2047, 1};
    uint32_t Color = 0;
    std::vector<TGRColorInfos> ColorInfos;
    std::vector<TGRPoint> Outline;
    std::vector<TGRPoint> OutputPoints;
    float Angle = 0;
    TLayer* Layer = nullptr;
    TVector PreviewOffset{0, 0, 0, 0};
    TGRGroup* Group = nullptr;
    TGRGroup* Container = nullptr;
    int32_t MinX = 4095, MaxY = 0, MaxX = 0, MinY = 4095;
    int32_t Index = -1;
    std::unique_ptr<TTeachInRecord> TeachIn;
    // Where the show's teach-in path has the object at the current show time. The play thread
    // writes it while renders read it, so it is kept in atomics; it moves the output points only,
    // never the object's own coordinates.
    std::atomic<int32_t> TeachInDx{0}, TeachInDy{0};
    // The object's offset with those of the groups that contain it.
    void TeachInOffset(float& dx, float& dy) const;
    bool Previewing = false;
    TGRScene* Scene = nullptr;
    int32_t NearestPoint = 0;
    bool IsCopy = false;
    int32_t Accent = 0;
    int32_t AccentColor = 255;
    int32_t LayerIndex = -1;
    int32_t GroupIndex = -1;

protected:
    // The output conversion shared by most classes; ellipse mode is the ellipse's variant.
    void BuildOutputFromOutline(bool ellipseMode);
    void WidenBounds(const TVector& v);
    void NotifyOutput();
    // Draws the outline and output points as the common classes do.
    void DrawOutline(const TGRScreen& screen, bool xorMode, bool previewOnly);
};

// Lock of the scene an object belongs to, held while what a render reads changes.
class TObjLock {
public:
    explicit TObjLock(const TGRObj* obj);
    explicit TObjLock(TGRScene* scene);
    ~TObjLock();
    TObjLock(const TObjLock&) = delete;
    TObjLock& operator=(const TObjLock&) = delete;

private:
    TGRScene* scene_;
};

} // namespace corva
