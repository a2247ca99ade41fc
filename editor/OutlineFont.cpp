/*
 * Finds a font file through fontconfig under one process-wide mutex, loads it into a FreeType
 * face, and turns a character's outline into straight integer strokes, each tagged with its
 * contour number. FreeType walks the outline through the four callbacks. They share one
 * Decomposer, which keeps the pen position and the contour's start point, and they sample each
 * curve into a fixed number of steps. A face must first be set with SetFont or SetFontFile; until
 * then GetGlyphStrokes and GetAbcWidths return nothing.
 */
#include "editor/OutlineFont.h"

#include <cmath>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <mutex>

namespace corva {

namespace {

// FreeType libraries are not thread-safe per instance; each converter owns one.
struct Point {
    double x, y;
};

// Holds the state shared by the FreeType callbacks. contour starts at -1, so the first MoveTo
// numbers its contour 0.
struct Decomposer {
    TStrokeCollection* out;
    int32_t contour = -1;
    int32_t precision = 8;
    Point start{}, cur{};

    // Adds a stroke when its two ends differ, rounded half to even.
    void Stroke(Point a, Point b) {
        const auto r = [](double v) { return int32_t(std::nearbyint(v)); };
        TStroke s{contour, r(a.x), r(a.y), r(b.x), r(b.y)};
        // Drops zero-length strokes, such as a curve sample that rounds to the point before it.
        if (s.X1 == s.X2 && s.Y1 == s.Y2) return;
        out->Items.push_back(s);
    }
    void Close() {
        // Draws the closing stroke back to the contour's start; nothing happens before the first
        // MoveTo. When the contour already ends at its start, Stroke drops this stroke.
        if (contour >= 0) Stroke(cur, start);
    }
    // Samples t = 1/P, 2/P, ...; a t within half a step of 1 becomes exactly 1.
    template <typename F> void Sample(F at) {
        const double step = 1.0 / precision;
        Point prev = cur;
        for (int i = 1;; ++i) {
            double t = i * step;
            // Example: precision 8 gives step 0.125, and i = 8 gives t = 1.0 > 0.9375, so the loop
            // ends after 8 strokes. With precision 3, a t that lands just under 1 is still past
            // 0.8333, so it is set to exactly 1.0 and the curve ends on its end point.
            const bool last = t > 1.0 - step / 2;
            if (last) t = 1.0;
            const Point p = at(t);
            Stroke(prev, p);
            prev = p;
            if (last) break;
        }
    }
};

Point ToPoint(const FT_Vector* v) {
    // 26.6 fixed point at 1024 pixels per em: the same values as 16.16 glyph units.
    return {double(v->x) / 64.0, double(v->y) / 64.0};
}

int MoveTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    // Each MoveTo closes the contour before it and then starts a new one.
    d->Close();
    ++d->contour;
    d->start = d->cur = ToPoint(to);
    return 0;
}

int LineTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    const Point p = ToPoint(to);
    d->Stroke(d->cur, p);
    d->cur = p;
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    const Point a = d->cur, b = ToPoint(control), c = ToPoint(to);
    // Quadratic Bézier in Bernstein form from the pen position through the control point; at t = 1
    // it returns c exactly.
    d->Sample([&](double t) {
        const double u = 1 - t;
        return Point{u * u * a.x + 2 * u * t * b.x + t * t * c.x, u * u * a.y + 2 * u * t * b.y + t * t * c.y};
    });
    d->cur = c;
    return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    const Point a = d->cur, b = ToPoint(c1), c = ToPoint(c2), e = ToPoint(to);
    d->Sample([&](double t) {
        const double u = 1 - t;
        return Point{u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * e.x,
                     u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * e.y};
    });
    d->cur = e;
    return 0;
}

std::mutex& FontconfigMutex() {
    static std::mutex m;
    return m;
}

} // namespace

int32_t TStrokeCollection::FirstStroke(int32_t c) const {
    // Returns the index of the first stroke in the contour. It returns -1 when the contour is out
    // of range or has no strokes left after the zero-length ones were dropped.
    if (c < 0 || c >= ContourCount()) return -1;
    for (int32_t i = 0; i < Count(); ++i)
        if (Items[size_t(i)].Contour == c) return i;
    return -1;
}

std::optional<TStroke> TStrokeCollection::GetStroke(int32_t index) const {
    if (index < 0 || index >= Count()) return std::nullopt;
    return Items[size_t(index)];
}

std::string FindFontFile(const TOutlineFont& font) {
    std::lock_guard<std::mutex> lock(FontconfigMutex());
    // If fontconfig cannot start, the result is an empty path and SetFont returns false.
    if (!FcInit()) return {};
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.Name.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, (font.StyleBits & TOutlineFont::Bold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, (font.StyleBits & TOutlineFont::Italic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    std::string file;
    if (match) {
        FcChar8* path = nullptr;
        // Copies the path before the match is destroyed, because the path points into the match.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return file;
}

struct TTTFToVectorConverter::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

TTTFToVectorConverter::TTTFToVectorConverter() : impl_(std::make_unique<Impl>()) {
    // A null library makes every later SetFontFile call fail.
    if (FT_Init_FreeType(&impl_->lib) != 0) impl_->lib = nullptr;
}

TTTFToVectorConverter::~TTTFToVectorConverter() = default;

bool TTTFToVectorConverter::HasFace() const { return impl_->face != nullptr; }

bool TTTFToVectorConverter::SetFontFile(const std::string& path) {
    if (!impl_->lib) return false;
    FT_Face face = nullptr;
    if (FT_New_Face(impl_->lib, path.c_str(), 0, &face) != 0) return false;
    // Rejects bitmap-only fonts and keeps the face that was set before.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return false;
    }
    // The old face is freed only after the new one is accepted, so a failed call leaves the face
    // and file_ unchanged.
    if (impl_->face) FT_Done_Face(impl_->face);
    impl_->face = face;
    file_ = path;
    return true;
}

bool TTTFToVectorConverter::SetFont(const TOutlineFont& font) {
    font_ = font;
    const std::string file = FindFontFile(font);
    return !file.empty() && SetFontFile(file);
}

std::optional<TStrokeCollection> TTTFToVectorConverter::GetGlyphStrokes(uint32_t code) {
    FT_Face face = impl_->face;
    if (!face) return std::nullopt;
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // Glyph index 0 means the character is not in the face, so there are no strokes.
    if (index == 0) return std::nullopt;
    // 1024 pixels per em matches the scale ToPoint assumes.
    if (FT_Set_Pixel_Sizes(face, 0, 1024) != 0) return std::nullopt;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    TStrokeCollection strokes;
    Decomposer d{&strokes};
    d.precision = precision_;
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0) return std::nullopt;
    // Closes the last contour, because MoveTo only closes the contours before it.
    d.Close();
    return strokes;
}

std::optional<TAbcWidths> TTTFToVectorConverter::GetAbcWidths(uint32_t code, int32_t size) {
    FT_Face face = impl_->face;
    if (!face || size < 1) return std::nullopt;
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // The size is capped at 16384 pixels. The glyph index is not checked here, so a missing
    // character is measured as glyph 0.
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::min(size, 16384))) != 0) return std::nullopt;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    const auto px = [](FT_Pos v) { return int32_t(std::lround(double(v) / 64.0)); };
    TAbcWidths w;
    w.A = px(m.horiBearingX);
    w.B = px(m.width);
    // C is what remains of the advance. Example: bearing 2, width 10 and advance 14 give C = 2.
    // Each metric is rounded before the subtraction.
    w.C = px(m.horiAdvance) - w.A - w.B;
    return w;
}

} // namespace corva
