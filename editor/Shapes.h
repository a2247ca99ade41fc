// The editor's shape classes: beams, ellipses, rectangles, lines, polylines and freehand lines,
// B-splines, native lines (runs of points of a laser frame), letters, groups and texts.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "core/BSpline.h"
#include "editor/GRObj.h"

namespace corva {

class TFrameObj;

// Milliseconds of a steady clock, for timed freehand drawing (replaceable in tests).
extern std::function<uint32_t()> EditorTickMs;

class TGRBeam : public TGRObj {
public:
    TGRBeam() = default;
    TGRBeam(float x, float y, uint32_t color);
    TGRKind Kind() const override { return TGRKind::Beam; }
    std::unique_ptr<TGRObj> Create() const override { return std::make_unique<TGRBeam>(); }
    void Draw(const TGRScreen& screen, bool xorMode, bool previewOnly) override;
    void SetFrame(float x0, float y0, float dx, float dy) override;
    void BuildOutput() override;
    TGripKind GripKind() const override { return TGripKind::Poly; }
    void BuildOutline() override;
    bool SaveToStream(TChunkWriter& w) const override;
};

class TGREllipse : public TGRObj {
public:
    TGREllipse() = default;
    // A radiusY of 0 or less gives a circle.
    TGREllipse(float cx, float cy, float radiusX, float radiusY, uint32_t color);
    TGRKind Kind() const override { return TGRKind::Ellipse; }
    TVector StartPoint() const override;
    TVector EndPoint() const override;
    std::unique_ptr<TGRObj> Create() const override { return std::make_unique<TGREllipse>(); }
    void Assign(const TGRObj& source) override;
    void SetFrame(float x0, float y0, float dx, float dy) override;
    void BuildOutput() override;
    void BuildOutline() override;
    void Transform(TTransformation& t) override;
    bool SaveToStream(TChunkWriter& w) const override;
    bool LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) override;

    float RadiusY = 0, RadiusX = 0;
};

class TGRRect : public TGRObj {
public:
    TGRRect() = default;
    TGRRect(float x, float y, float width, float height, uint32_t color);
    TGRKind Kind() const override { return TGRKind::Rect; }
    std::unique_ptr<TGRObj> Create() const override { return std::make_unique<TGRRect>(); }
    void Assign(const TGRObj& source) override;
    void SetFrame(float x0, float y0, float dx, float dy) override;
    void BuildOutline() override;
    void Transform(TTransformation& t) override;
    bool SaveToStream(TChunkWriter& w) const override;
    bool LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) override;

    float Width = 0, Height = 0;
};

class TGRLine : public TGRObj {
public:
    TGRLine() = default;
    TGRLine(float x0, float y0, float x1, float y1, uint32_t color);
    TGRKind Kind() const override { return TGRKind::Line; }
    TVector EndPoint() const override { return EndPos; }
    std::unique_ptr<TGRObj> Create() const override { return std::make_unique<TGRLine>(); }
    void Assign(const TGRObj& source) override;
    void SetFrame(float x0, float y0, float dx, float dy) override;
    void MoveBy(float dx, float dy, bool notify) override;
    TGripKind GripKind() const override { return TGripKind::Poly; }
    void BuildOutline() override;
    void Transform(TTransformation& t) override;
    bool SaveToStream(TChunkWriter& w) const override;
    bool LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) override;

    TVector EndPos{0, 0, 2047, 1};
};

class TGRPolyLine : public TGRObj {
public:
    enum : uint8_t { ModePolyLine = 8, ModeFreehandSpaced = 9, ModeFreehandTimed = 10 };

    TGRPolyLine() = default;
    // Starts with two outline points at the position.
    TGRPolyLine(float x, float y, uint32_t color, uint8_t drawMode = ModePolyLine);
    TGRKind Kind() const override { return TGRKind::PolyLine; }
    TVector EndPoint() const override { return Position; } // no end point of its own
    std::unique_ptr<TGRObj> Create() const override { return std::make_unique<TGRPolyLine>(); }
    void Assign(const TGRObj& source) override;
    void SetFrame(float x0, float y0, float dx, float dy) override;
    void AddVertex(float x0, float y0, float dx, float dy) override;
    void MoveBy(float dx, float dy, bool notify) override;
    TGripKind GripKind() const override { return TGripKind::Poly; }
    void BuildOutline() override { OutputPoints.clear(); }
    bool SaveToStream(TChunkWriter& w) const override;
    bool LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) override;

    virtual bool InsertPoint(int32_t index, const TGRPoint& point);
    virtual bool DeletePoint(int32_t index);
    virtual int32_t PointCount() const { return static_cast<int32_t>(Outline.size()); }

    void AddPoint(uint32_t color, float x, float y, float z);
    void AddRelativePoint(float dx, float dy, bool blank, float z);
    TGRPoint* GetPoint(int32_t index);

    uint8_t DrawMode = ModePolyLine;
    uint32_t LastTick = 0;
};

class TGRBSpline : public TGRPolyLine {
public:
    TGRBSpline() = default;
    // Starts with two control points at the position.
    TGRBSpline(float x, float y, uint32_t color);
    TGRKind Kind() const override { return TGRKind::BSpline; }
    std::unique_ptr<TGRObj> Create() const override { return std::make_unique<TGRBSpline>(); }
    void Assign(const TGRObj& source) override;
    void SetFrame(float x0, float y0, float dx, float dy) override;
    void AddVertex(float x0, float y0, float dx, float dy) override;
    void MoveBy(float dx, float dy, bool notify) override;
    TGripKind GripKind() const override { return TGripKind::BSpline; }
    void BuildOutline() override;
    void Transform(TTransformation& t) override;
    bool SaveToStream(TChunkWriter& w) const override;
    bool LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) override;

    TBSpline Curve;
};

class TGRNativeLine : public TGRPolyLine {
public:
    TGRNativeLine() = default;
    TGRNativeLine(TFrameObj* frame, int32_t first, int32_t last);
    TGRKind Kind() const override { return TGRKind::NativeLine; }
    std::unique_ptr<TGRObj> Create() const override { return std::make_unique<TGRNativeLine>(); }
    void Assign(const TGRObj& source) override;
    void Draw(const TGRScreen& screen, bool xorMode, bool previewOnly) override;
    void SetFrame(float, float, float, float) override { BuildOutput(); }
    void BuildOutput() override;
    void MoveBy(float dx, float dy, bool notify) override;
    TGripKind GripKind() const override { return TGripKind::Poly; }
    void BuildOutline() override;
    float DistanceTo(float x, float y) override;
    void Transform(TTransformation& t) override;
    bool SaveToStream(TChunkWriter& w) const override;
    bool LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) override;
    // Copies the range of frame points into the scene's native frame (created on demand) and
    // points the clone at the copy; without a scene the clone keeps a private copy.
    std::unique_ptr<TGRObj> Clone(TGRScene* scene) const override;
    bool InsertPoint(int32_t index, const TGRPoint& point) override;
    bool DeletePoint(int32_t index) override;
    int32_t PointCount() const override { return ValidRange() ? LastIndex - FirstIndex + 1 : 0; }

    // The range lies inside the source frame.
    bool ValidRange() const;

    TFrameObj* SourceFrame = nullptr;
    int32_t FirstIndex = 0, LastIndex = -1;
    uint8_t Reserved = 0;
    bool Expanded = false;
    // The points of a copy that belongs to no scene (the clipboard).
    std::shared_ptr<TFrameObj> PrivateFrame;
};

// One character of a text; rebuilt from the text, never written on its own.
class TGRLetter : public TGRPolyLine {
public:
    TGRLetter() = default;
    TGRLetter(float x, float y, uint32_t color);
    TGRKind Kind() const override { return TGRKind::Letter; }
    std::unique_ptr<TGRObj> Create() const override { return std::make_unique<TGRLetter>(); }
    void Assign(const TGRObj& source) override { TGRPolyLine::Assign(source); }
    bool SaveToStream(TChunkWriter&) const override { return false; }
    bool LoadFromStream(TChunkPayload& p, std::vector<TGRColorInfos>* pending) override {
        return ReadHeader(p, pending);
    }
    char32_t Character = 0;
};

// Every group of the process, for the tools that look groups up by number.
std::vector<TGRGroup*>& AllGroups();

class TGRGroup : public TGRObj {
public:
    TGRGroup();
    explicit TGRGroup(bool temporary);
    ~TGRGroup() override;
    TGRKind Kind() const override { return TGRKind::Group; }
    void SetLayer(TLayer* layer) override;
    void SetColor(uint32_t color) override;
    void SetAccent(int32_t n) override;
    int32_t GetAccent() const override;
    void SetAccentColor(int32_t color) override;
    std::unique_ptr<TGRObj> Create() const override { return std::make_unique<TGRGroup>(); }
    void Assign(const TGRObj& source) override;
    void Draw(const TGRScreen& screen, bool xorMode, bool previewOnly) override;
    void SetFrame(float x0, float y0, float dx, float dy) override;
    void BuildOutput() override;
    void MoveBy(float dx, float dy, bool notify) override;
    void SetPreviewOffset(float dx, float dy) override;
    float DistanceTo(float, float) override { return 4095; }
    void Transform(TTransformation& t) override;
    bool SaveToStream(TChunkWriter& w) const override;
    std::unique_ptr<TGRObj> Clone(TGRScene* scene) const override;
    virtual void UpdateBounds();
    // Reads the member indexes of chunk 1310: object indexes, or GroupIndexMark + a group index
    // for a nested group. Indexes that name nothing are dropped; false when any was dropped.
    virtual bool LoadMembers(TChunkPayload& p, const std::vector<TGRObj*>& objects,
                             const std::vector<TGRGroup*>& groups);

    void AddMember(TGRObj* obj);
    // Removes the member; a real group left without members is freed by its scene.
    void RemoveMember(TGRObj* obj);
    int32_t IndexOfMember(const TGRObj* obj) const;
    void ClearMembers();

    int32_t GroupNumber = 0;
    bool Temporary = false;
    std::vector<TGRObj*> Members;
    TGRScene* GroupScene = nullptr;
    bool TransformPosition = false;
    // Member clones that belong to no scene (clipboard copies of groups).
    std::vector<std::unique_ptr<TGRObj>> DetachedMembers;
};

class TFontAnim;

// A, B and C widths of a letter in frame units: A the space before its ink, B and C its ink and the
// space after it.
struct TLetterWidths {
    float A = 0, BC = 0;
};

// What a text needs of fonts: the widths and the letter outline of one character.
class ILetterSource {
public:
    virtual ~ILetterSource() = default;
    virtual TLetterWidths Measure(const class TGRText& text, char32_t ch) = 0;
    // Fills the letter's outline (relative to its position); false when the character has no glyph.
    virtual bool BuildLetter(const class TGRText& text, char32_t ch, TGRLetter& letter) = 0;
    // The glyph framelist the letters come from, if any.
    virtual const TFontAnim* Glyphs() const { return nullptr; }
};

class TGRText : public TGRGroup {
public:
    // Resizing a text moves its position with its letters.
    TGRText() { TransformPosition = true; }
    TGRKind Kind() const override { return TGRKind::Text; }
    std::unique_ptr<TGRObj> Create() const override { return std::make_unique<TGRText>(); }
    void SetLayer(TLayer* layer) override;
    void Assign(const TGRObj& source) override;
    void Transform(TTransformation& t) override;
    bool SaveToStream(TChunkWriter& w) const override;
    std::unique_ptr<TGRObj> Clone(TGRScene* scene) const override;
    // Reads chunk 1320 (common fields included).
    bool LoadText(TChunkPayload& p, std::vector<TGRColorInfos>* pending);
    // Replaces the letters by those of text (none without a letter source). A text that was not
    // empty keeps its stretch: the new letters are scaled by its box over its natural box.
    void SetText(const std::u16string& text);
    void RebuildLetters() { SetText(Text); }
    void UpdateBounds() override;
    // The source the letters come from: the text's own font, else the editor's.
    ILetterSource* LetterSource() const { return OwnLetters ? OwnLetters.get() : Letters; }

    std::u16string Text;
    std::string FontName; // an outline font's family, or a vector font's file name without folder
    int32_t FontSize = 48;
    uint8_t Charset = 0, Style = 0;
    // The box and the natural box (the letters at the font's own size) as read or last laid out.
    float BoxWidth = 0, BoxHeight = 0;
    float NaturalWidth = 0, NaturalHeight = 0;
    TVector ScaleFrom{1, 1, 1, 1}, ScaleTo{1, 1, 1, 1};
    ILetterSource* Letters = nullptr;
    // A font of the text's own (read from a file or picked for it).
    std::shared_ptr<ILetterSource> OwnLetters;
    bool Loading = false;
};

} // namespace corva
