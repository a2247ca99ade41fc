#include "editor/FontAnim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <optional>
#include <span>

#include "core/Error.h"
#include "core/Geometry.h"

namespace corva {

namespace {

constexpr double kPi = std::numbers::pi;
// The code a frame records when its point array cannot grow.
constexpr int32_t kErrorFrameGrow = 173;

double TurnBetween(double ax, double ay, double bx, double by) {
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (la <= 0 || lb <= 0) return 0;
    const double c = std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0);
    return std::acos(c);
}

float T(double v) { return float(Truncate(v)); }

// What a glyph is built in, one set for each thread that builds glyphs (the user-interface thread,
// and the play thread building an outline glyph on first use), so that building many glyphs, or
// many fonts, allocates little more than the glyph frames.
struct TGlyphScratch {
    TFrameObj Frame; // an outline glyph, before it is copied into a frame of its exact size
    // A vector glyph: its polylines as the font holds them, their points in frame units, the steps
    // each segment is divided into, the blanked move to the advance that ends the frame, and the
    // whole frame drawn.
    std::vector<TVectorPoint> Points;
    std::vector<size_t> Ends;
    std::vector<double> X, Y;
    std::vector<int64_t> Steps;
    TFrameObj Tail;
    std::optional<int32_t> TailAdvance; // the advance Tail was drawn for
    std::vector<TFramePoint> Drawn;
};

TGlyphScratch& Scratch() {
    thread_local TGlyphScratch scratch;
    return scratch;
}

// Empties a builder's scratch frame but keeps its array, so that building the next glyph
// allocates nothing until it outgrows the largest glyph so far.
void Rewind(TFrameObj& scratch) {
    if (scratch.Count > 0) std::memset(scratch.Points.data(), 0, sizeof(TFramePoint) * size_t(scratch.Count));
    scratch.Count = 0;
}

// Makes room in a builder's scratch frame for `more` points beyond its count, doubling its array
// rather than letting each add grow it by 250 records: a glyph of many thousand points would
// otherwise be copied over and over while it is built. Only a hint: adding still grows the frame
// should the room run out.
void MakeRoom(TFrameObj& scratch, int64_t more) {
    const size_t need = size_t(scratch.Count) + size_t(std::max<int64_t>(more, 0)) + 1;
    if (need <= scratch.Points.size()) return;
    try {
        scratch.Points.resize(std::max(need, scratch.Points.size() * 2)); // new records are zero
    } catch (const std::bad_alloc&) {
    }
}

// Gives a glyph frame the scratch frame's points in an array just large enough for them and the
// one spare record every frame keeps; grown by whole 250-record steps, as adding points does, a
// glyph of a few dozen points would hold some 200 unused records.
void KeepExactly(const TFrameObj& scratch, TFrameObj& glyph) {
    try {
        glyph.Points.reserve(size_t(scratch.Count) + 1);
    } catch (const std::bad_alloc&) {
        RecordError(kErrorFrameGrow); // the glyph stays empty, as a frame that cannot grow does
        return;
    }
    glyph.Points.assign(scratch.Points.begin(), scratch.Points.begin() + scratch.Count);
    glyph.Points.emplace_back();
    glyph.Count = scratch.Count;
}

// A vector glyph's strokes in frame units: the points of every polyline one after the other, where
// each polyline ends, and the steps each segment (a point to the next in its polyline) is divided into.
struct TVectorStrokes {
    const double* X;
    const double* Y;
    const int64_t* Steps;
    std::span<const size_t> Ends;
};

// Draws a vector glyph's strokes into a sink: once to count the points, so that the glyph frame
// is allocated at its exact size, then again to write them into it. Both passes take this one
// path, so what is written never differs from what was counted.
template <class Sink>
void DrawVectorStrokes(const TVectorStrokes& g, Sink& sink) {
    size_t begin = 0;
    for (const size_t end : g.Ends) {
        const size_t first = begin;
        begin = end;
        if (end == first) continue;
        sink.Point(0, 1, g.X[first], g.Y[first]);
        for (size_t k = first; k + 1 < end; ++k) {
            const double ax = g.X[k], ay = g.Y[k], bx = g.X[k + 1], by = g.Y[k + 1];
            if (k == first) {
                sink.Point(0, 4, ax, ay);
                sink.Point(1, 1, ax, ay);
            }
            sink.Point(1, 3, ax, ay);
            sink.Between(ax, ay, bx, by, g.Steps[k]);
            sink.Point(1, 0, bx, by);
        }
        sink.Point(1, 7, g.X[end - 1], g.Y[end - 1]);
        sink.Point(0, 1, g.X[end - 1], g.Y[end - 1]);
    }
}

// Counts up to a little beyond what a frame can hold, so that no glyph, however large its font
// size, overflows the count.
struct TPointCounter {
    static constexpr int64_t kLimit = INT32_MAX;
    int64_t Count = 0;
    void Point(uint8_t, uint8_t, double, double) { Add(1); }
    void Between(double, double, double, double, int64_t n) { Add(n - 1); }
    void Add(int64_t n) {
        if (n > 0) Count = std::min(Count + std::min(n, kLimit), kLimit);
    }
};

// Writes the points as AddMonoPoint makes them, into an array already of the size counted.
struct TPointWriter {
    TFramePoint* At;
    void Point(uint8_t status, uint8_t repeat, double x, double y) {
        const uint8_t i = status != 0 ? 255 : 0;
        *At++ = TFramePoint{T(x), T(y), 2048, i, i, i, i, status, repeat, 0};
    }
    // The points between a and b, where a line of n steps has them (none for n <= 1).
    void Between(double ax, double ay, double bx, double by, int64_t n) {
        for (int64_t i = 1; i < n; ++i)
            Point(1, 0, ax + (bx - ax) * double(i) / double(n), ay + (by - ay) * double(i) / double(n));
    }
};

} // namespace

TFontScale FontScaleFor(int32_t size) {
    TFontScale f;
    f.S = double(size) / 48.0;
    f.Spacing = 200;
    if (f.S < 0.6) f.Spacing = 200 * 2 / 3;
    if (f.S < 0.3) f.Spacing /= 3;
    f.Precision = f.S < 0.2 ? 1 : 2;
    return f;
}

const std::vector<int>& StandardCharacterOrder() {
    static const std::vector<int> order = [] {
        std::vector<int> o{32};
        for (int c = 65; c <= 90; ++c) o.push_back(c);
        for (int c : {196, 214, 220, 46, 44, 32}) o.push_back(c);
        for (int c = 49; c <= 57; ++c) o.push_back(c);
        for (int c : {48, 33, 63, 58, 60, 62, 38, 64, 40, 41, 32, 32, 37, 59, 43, 45, 42, 61, 47, 35, 128, 36, 163})
            o.push_back(c);
        for (int c = 97; c <= 122; ++c) o.push_back(c);
        for (int c : {228, 252, 223, 165, 167, 34, 39, 95, 123, 91, 93, 125, 124, 32, 32, 246}) o.push_back(c);
        return o;
    }();
    return order;
}

TFontAnim::TFontAnim() { BuildIndex.fill(-1); }
TFontAnim::~TFontAnim() = default;

TFrameObj* TFontAnim::GetFrame(int32_t index) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return TAnim::GetFrame(index);
}

void TFontAnim::Clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    TAnim::Clear();
    LeftBearings.clear();
    Advances.clear();
    charFrame_.clear();
    BuildIndex.fill(-1);
}

uint16_t TFontAnim::FrameOf(uint32_t code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return code < charFrame_.size() ? charFrame_[code] : NotBuilt;
}

void TFontAnim::SetFrameOf(uint32_t code, int32_t index) {
    if (code > 0xFFFF || index < 0 || index >= NotBuilt) return;
    // Codes are mostly built in rising order: the first 256 are made room for at once rather than
    // one by one.
    if (code >= charFrame_.size()) charFrame_.resize(std::max<size_t>(size_t(code) + 1, 256), NotBuilt);
    charFrame_[code] = uint16_t(index);
}

void TFontAnim::MakeRoomForGlyph() {
    if (Frames.size() < Frames.capacity()) return;
    const size_t n = std::max<size_t>(256, Frames.size() * 2);
    Frames.reserve(n);
    LeftBearings.reserve(n);
    Advances.reserve(n);
}

TFrameObj* TFontAnim::GetGlyph(uint32_t code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (code > 0xFFFF) return nullptr;
    uint16_t index = FrameOf(code);
    if (index == NotBuilt && !IsVectorFont && Converter && Converter->HasFace()) {
        const int32_t built = BuildOutlineGlyph(code);
        if (built >= 0 && built < NotBuilt) index = uint16_t(built);
    }
    return index == NotBuilt ? nullptr : TAnim::GetFrame(index);
}

int32_t TFontAnim::AdvanceOf(uint32_t code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const uint16_t index = FrameOf(code);
    if (index == NotBuilt || index >= Advances.size()) return 0;
    return Advances[index] * 4;
}

bool TFontAnim::GlyphMetrics(uint32_t code, int32_t& leftBearing, int32_t& advance) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    leftBearing = advance = 0;
    if (!GetGlyph(code)) return false;
    const size_t i = FrameOf(code);
    if (i >= Advances.size() || i >= LeftBearings.size()) return false;
    leftBearing = LeftBearings[i];
    advance = Advances[i];
    return true;
}

int32_t TFontAnim::BuildOutlineGlyph(uint32_t code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const TFontScale sc = FontScaleFor(Font.Size);
    const double s = sc.S, D = sc.Spacing;
    std::optional<TStrokeCollection> strokes;
    std::optional<TAbcWidths> abc;
    if (Converter) {
        Converter->SetPrecision(sc.Precision);
        strokes = Converter->GetGlyphStrokes(code);
        abc = Converter->GetAbcWidths(code, int32_t(Nearest(s * 1024)));
    }
    const TAbcWidths w = abc.value_or(TAbcWidths{});
    const int32_t leftBearing = (w.A + 2) / 4;
    const int32_t advance = (w.B + w.C + 2) / 4;

    MakeRoomForGlyph();
    TFrameObj* out = AddFrame();
    const int32_t index = GetFrameCount() - 1;
    SetFrameOf(code, index);
    TGlyphScratch& scratch = Scratch();
    TFrameObj* f = &scratch.Frame;
    Rewind(*f);
    LeftBearings.push_back(leftBearing);
    Advances.push_back(advance);

    const int32_t cap = s < 0.3 ? 2 : s < 0.7 ? 3 : 4;
    T2DVector cur(2048, 2048);
    bool firstContour = true;
    const TStrokeCollection none;
    const TStrokeCollection& st = strokes ? *strokes : none;
    auto at = [&](int32_t x, int32_t y) { return std::pair<double, double>(x * s + 2048, -y * s + 2048); };
    for (int32_t c = 0; c < st.ContourCount(); ++c) {
        const int32_t first = st.FirstStroke(c);
        if (first < 0) continue;
        int32_t last = first;
        while (last + 1 < st.Count() && st.Items[size_t(last + 1)].Contour == c) ++last;
        const auto [sx, sy] = at(st.Items[size_t(first)].X1, st.Items[size_t(first)].Y1);
        if (firstContour) f->AddMonoPoint(0, 0, T(sx), T(sy), 2048);
        else f->AddEasedMove(cur, T2DVector(T(sx), T(sy)));
        firstContour = false;
        f->AddMonoPoint(0, 4, T(sx), T(sy), 2048);
        f->AddMonoPoint(1, 1, T(sx), T(sy), 2048);

        auto vec = [&](int32_t j) {
            const TStroke& k = st.Items[size_t(j)];
            return std::pair<double, double>((k.X2 - k.X1) * s, -(k.Y2 - k.Y1) * s);
        };
        bool prevSmooth = false;
        double px = sx, py = sy;
        for (int32_t j = first; j <= last; ++j) {
            const auto [vx, vy] = vec(j);
            const double len = std::hypot(vx, vy);
            const int64_t k = Truncate(len / D + 0.5);
            MakeRoom(*f, k + 4);
            for (int64_t i = 1; i < k; ++i)
                f->AddMonoPoint(1, 0, T(px + vx * double(i) / double(k)), T(py + vy * double(i) / double(k)), 2048);
            const auto [ex, ey] = at(st.Items[size_t(j)].X2, st.Items[size_t(j)].Y2);
            const auto [nx, ny] = vec(j < last ? j + 1 : first);
            const double turnNext = TurnBetween(vx, vy, nx, ny);
            int32_t rep = 4;
            if (j < last) rep = turnNext < kPi / 10 ? 0 : int32_t(Truncate(turnNext * 8 / kPi + 0.5));
            rep = std::min(rep, cap);
            bool smooth = false;
            if (!prevSmooth && j != first) {
                const auto [qx, qy] = vec(j - 1);
                const double turnPrev = TurnBetween(qx, qy, vx, vy);
                const double F = len + std::hypot(qx, qy);
                const double deg = kPi / 180;
                const double worst = std::max(turnPrev, turnNext);
                smooth = (F < D / 4 && worst < 60 * deg) || (F >= D / 4 && F < D / 2 && worst < 20 * deg) ||
                         (F >= D / 2 && F < D && worst < 10 * deg);
            }
            if (!smooth) f->AddMonoPoint(2, uint8_t(rep), T(ex), T(ey), 2048);
            prevSmooth = smooth;
            px = ex, py = ey;
        }
        f->AddMonoPoint(2, 1, T(px), T(py), 2048);
        cur.SetXY(T(px), T(py));
    }
    f->AddEasedMove(cur, T2DVector(float(advance * 4 + 2048), 2048));
    KeepExactly(*f, *out);
    return index;
}

int32_t TFontAnim::BuildVectorGlyph(int code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const TFontScale sc = FontScaleFor(FontFileSize);
    const double s = sc.S, D = sc.Spacing;
    MakeRoomForGlyph();
    TFrameObj* out = AddFrame();
    const int32_t index = GetFrameCount() - 1;
    TGlyphScratch& scratch = Scratch();

    std::vector<TVectorPoint>& points = scratch.Points;
    std::vector<size_t>& ends = scratch.Ends;
    const bool glyph = Vector.GlyphInto(code, points, ends);
    const int64_t lift = Truncate(1024 * s);
    const size_t n = points.size();
    scratch.X.resize(n);
    scratch.Y.resize(n);
    scratch.Steps.resize(n);
    double* X = scratch.X.data();
    double* Y = scratch.Y.data();
    int64_t* steps = scratch.Steps.data();
    const TVectorPoint* p = points.data();
    for (size_t i = 0; i < n; ++i) {
        X[i] = double(int64_t(std::floor(double(p[i].X >> 1) * s)) + 2048);
        Y[i] = double(int64_t(std::floor(double(p[i].Y >> 1) * s)) - lift + 2048);
    }
    double minX = 1e18, maxX = -1e18;
    bool any = false;
    size_t begin = 0;
    for (const size_t end : ends) {
        if (end == begin) continue;
        any = true;
        for (size_t k = begin; k < end; ++k) minX = std::min(minX, X[k]), maxX = std::max(maxX, X[k]);
        for (size_t k = begin; k + 1 < end; ++k)
            steps[k] = Truncate(std::hypot(X[k + 1] - X[k], Y[k + 1] - Y[k]) / D + 0.5);
        begin = end;
    }
    int32_t advance;
    double width = 0;
    if (glyph && any && code >= TVectorFont::FirstCode && code <= TVectorFont::LastCode) {
        width = std::max(maxX - minX, double(Truncate(10 * s)));
        advance = int32_t(std::floor((100 * s + width) / 4));
    } else {
        advance = int32_t(Truncate(100 * s));
    }

    // The frame ends with a blanked move to the advance, drawn first so that its points are counted;
    // it depends on the advance alone, which glyphs often share.
    TFrameObj& tail = scratch.Tail;
    if (!scratch.TailAdvance || *scratch.TailAdvance != advance) {
        Rewind(tail);
        MakeRoom(tail, TFrameObj::kMaxBlankSteps + 2);
        tail.AddMonoPoint(0, 1, 2048, 2048, 2048);
        TVector from(2048, 2048, 2048, 1);
        const TVector to(float(advance * 4 + 2048), 2048, 2048, 1);
        tail.AddBlankMove(from, to);
        tail.AddMonoPoint(0, 1, to.X, to.Y, 2048);
        // Kept only when no add can have failed for want of room.
        scratch.TailAdvance.reset();
        if (tail.Capacity() > TFrameObj::kMaxBlankSteps + 2) scratch.TailAdvance = advance;
    }

    const TVectorStrokes strokes{X, Y, steps, std::span<const size_t>(ends)};
    TPointCounter counter;
    DrawVectorStrokes(strokes, counter);
    const int64_t total = counter.Count + tail.Count;
    // Drawn in a buffer kept from glyph to glyph and then copied in one piece: a frame's array
    // sized first would have each of its records cleared one by one.
    std::vector<TFramePoint>& drawn = scratch.Drawn;
    bool room = total < TPointCounter::kLimit;
    try {
        if (room && drawn.size() < size_t(total) + 1) drawn.resize(size_t(total) + 1);
    } catch (const std::bad_alloc&) {
        room = false;
    }
    if (room) {
        TPointWriter writer{drawn.data()};
        DrawVectorStrokes(strokes, writer);
        writer.At = std::copy_n(tail.Points.data(), tail.Count, writer.At);
        *writer.At = TFramePoint{}; // the spare record every frame keeps
        try {
            out->Points.assign(drawn.data(), drawn.data() + total + 1);
            out->Count = int32_t(total);
        } catch (const std::bad_alloc&) {
            room = false;
        }
    }
    if (!room) RecordError(kErrorFrameGrow); // the glyph stays empty, as a frame that cannot grow does

    if (code >= 0 && code < 256) {
        GlyphWidth[size_t(code)] = float(width);
        GlyphAdvance[size_t(code)] = advance;
    }
    if (code >= 0) SetFrameOf(uint32_t(code), index);
    LeftBearings.push_back(0);
    Advances.push_back(advance);
    return index;
}

TResult BuildFromFontFile(const std::string& file, int32_t size, TFontAnim& glyphs, bool allCodes) {
    auto conv = std::make_unique<TTTFToVectorConverter>();
    if (!conv->SetFontFile(file)) return TResult::Fail(file, -1, "cannot open the font");
    glyphs.Clear();
    glyphs.Font.Name = file;
    glyphs.Font.Size = size;
    glyphs.IsVectorFont = false;
    glyphs.Converter = std::move(conv);
    const std::vector<int>& order = StandardCharacterOrder();
    const int n = allCodes ? 256 : int(order.size());
    for (int i = 0; i < n; ++i) {
        const int code = allCodes ? i : order[size_t(i)];
        glyphs.BuildOutlineGlyph(uint32_t(code));
        glyphs.BuildIndex[size_t(code)] = i;
    }
    return TResult::Success();
}

TResult BuildFromFont(const TOutlineFont& font, TFontAnim& glyphs, bool allCodes) {
    const std::string file = FindFontFile(font);
    if (file.empty()) return TResult::Fail(font.Name, -1, "no such font");
    TResult r = BuildFromFontFile(file, font.Size, glyphs, allCodes);
    if (r) glyphs.Font = font;
    return r;
}

TResult BuildFromVectorFont(const std::string& file, int32_t size, TFontAnim& glyphs, bool allCodes) {
    TVectorFont font;
    TResult r = font.Load(file);
    if (!r) return r;
    glyphs.Clear();
    glyphs.Converter.reset();
    glyphs.Vector = std::move(font);
    glyphs.IsVectorFont = true;
    glyphs.FontFile = file;
    glyphs.FontFileSize = size;
    const std::vector<int>& order = StandardCharacterOrder();
    const int n = allCodes ? 256 : int(order.size());
    for (int i = 0; i < n; ++i) {
        const int code = allCodes ? i : order[size_t(i)];
        glyphs.BuildVectorGlyph(code);
        glyphs.BuildIndex[size_t(code)] = i;
    }
    return TResult::Success();
}

void BuildTextFrame(TFontAnim& glyphs, const std::u32string& text, TFrameObj& out) {
    double x = 0;
    for (char32_t c : text) {
        TFrameObj* g = glyphs.GetGlyph(uint32_t(c));
        if (!g) continue;
        out.AppendFrame(*g, float(x), 0, 0);
        x += glyphs.AdvanceOf(uint32_t(c));
    }
    // Centre the text, and shrink it when it is wider than the screen.
    if (out.GetCount() == 0) return;
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int32_t i = 0; i < out.Count; ++i) {
        const TFramePoint& p = out.Points[size_t(i)];
        minX = std::min(minX, p.X), maxX = std::max(maxX, p.X), minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
    }
    const float width = maxX - minX, height = maxY - minY;
    const float scale = std::min({1.0f, 3900.0f / std::max(width, 1.0f), 3900.0f / std::max(height, 1.0f)});
    const float cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    for (int32_t i = 0; i < out.Count; ++i) {
        TFramePoint& p = out.Points[size_t(i)];
        p.X = std::round((p.X - cx) * scale + 2048);
        p.Y = std::round((p.Y - cy) * scale + 2048);
    }
}

std::u32string Utf8ToCodePoints(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + size_t(len) > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((d >> 6) != 2) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        i += ok ? size_t(len) : 1;
    }
    return out;
}

} // namespace corva
