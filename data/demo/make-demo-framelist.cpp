// Writes the demo framelist: a few frames of coloured shapes with blanked jumps between them and
// marked corner points.
//
//   make-demo-framelist OUT.flc
//
// The frames go through the framelist writer. The 11-byte writer stores marked points as plain
// visible ones, so the marks (status 2) are set in the written records afterwards: the reader then
// gives them their dwell, which is what the demo shows off.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Anim.h"
#include "core/FileIO.h"

using namespace corva;

namespace {

struct TRgb {
    uint8_t r, g, b;
};

constexpr float kCentre = 2048;

// A blanked jump to (x, y): the beam moves there switched off.
void Jump(TFrameObj& f, float x, float y) {
    f.AddColorPoint(0, 0, x, y, kCentre, 0, 0, 0);
}

// A straight stroke to (x, y) in steps of at most `step` units.
void Stroke(TFrameObj& f, float x, float y, TRgb c, float step = 120) {
    const TFramePoint* last = f.GetPoint(f.GetCount() - 1);
    const float x0 = last ? last->X : kCentre, y0 = last ? last->Y : kCentre;
    const int n = std::max(1, int(std::ceil(std::hypot(x - x0, y - y0) / step)));
    for (int i = 1; i <= n; ++i)
        f.AddColorPoint(1, 0, x0 + (x - x0) * float(i) / float(n), y0 + (y - y0) * float(i) / float(n),
                        kCentre, c.r, c.g, c.b);
}

// A closed polygon; its corners are marked points when `marked`.
void Polygon(TFrameObj& f, const std::vector<std::pair<float, float>>& corners, TRgb c, bool marked) {
    Jump(f, corners[0].first, corners[0].second);
    for (size_t i = 1; i <= corners.size(); ++i) {
        const auto& p = corners[i % corners.size()];
        Stroke(f, p.first, p.second, c);
        if (marked) f.GetPoint(f.GetCount() - 1)->Status = 2;
    }
}

std::vector<std::pair<float, float>> Regular(float cx, float cy, float r, int n, float turn = 0) {
    std::vector<std::pair<float, float>> pts;
    for (int i = 0; i < n; ++i) {
        const double a = turn + 2 * M_PI * i / n;
        pts.emplace_back(cx + r * float(std::cos(a)), cy + r * float(std::sin(a)));
    }
    return pts;
}

std::vector<std::pair<float, float>> Star(float cx, float cy, float r, int tips) {
    std::vector<std::pair<float, float>> pts;
    for (int i = 0; i < 2 * tips; ++i) {
        const double a = -M_PI / 2 + M_PI * i / tips;
        const float rr = i % 2 ? r * 0.42f : r;
        pts.emplace_back(cx + rr * float(std::cos(a)), cy + rr * float(std::sin(a)));
    }
    return pts;
}

// A circle whose colour runs through the hues.
void RainbowCircle(TFrameObj& f, float cx, float cy, float r, int n) {
    Jump(f, cx + r, cy);
    for (int i = 1; i <= n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double h = 6.0 * i / n;
        auto channel = [&](double offset) {
            const double d = std::fabs(std::fmod(h + offset, 6.0) - 3.0);
            return uint8_t(std::lround(255 * std::clamp(d - 1.0, 0.0, 1.0)));
        };
        f.AddColorPoint(1, 0, cx + r * float(std::cos(a)), cy + r * float(std::sin(a)), kCentre, channel(0),
                        channel(4), channel(2));
    }
}

void BuildFrames(TAnim& anim) {
    const TRgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 80, 255}, yellow{255, 220, 0}, cyan{0, 255, 255},
        magenta{255, 0, 255}, white{255, 255, 255};

    // 1: a red square and a green triangle, with a blanked jump between them.
    TFrameObj* f = anim.AddFrame();
    Polygon(*f, {{700, 1300}, {1700, 1300}, {1700, 2300}, {700, 2300}}, red, false);
    Polygon(*f, {{2900, 1200}, {3500, 2400}, {2300, 2400}}, green, false);

    // 2: a yellow star whose tips and notches are marked points.
    f = anim.AddFrame();
    Polygon(*f, Star(kCentre, kCentre, 1300, 5), yellow, true);

    // 3: a rainbow circle around a white hexagon.
    f = anim.AddFrame();
    RainbowCircle(*f, kCentre, kCentre, 1500, 72);
    Polygon(*f, Regular(kCentre, kCentre, 600, 6), white, false);

    // 4: three nested squares turning, in blue, cyan and magenta, marked corners on the outer one.
    f = anim.AddFrame();
    Polygon(*f, Regular(kCentre, kCentre, 1600, 4, float(M_PI / 4)), blue, true);
    Polygon(*f, Regular(kCentre, kCentre, 1100, 4, float(M_PI / 4 + 0.3)), cyan, false);
    Polygon(*f, Regular(kCentre, kCentre, 600, 4, float(M_PI / 4 + 0.6)), magenta, false);

    // 5: a sine wave across the picture with dwell points at its ends.
    f = anim.AddFrame();
    Jump(*f, 400, kCentre);
    f->AddColorPoint(1, 3, 400, kCentre, kCentre, 0, 255, 128);
    for (int i = 1; i <= 80; ++i) {
        const float x = 400 + 3300.0f * float(i) / 80;
        f->AddColorPoint(1, 0, x, kCentre - 900 * float(std::sin(4 * M_PI * i / 80)), kCentre, uint8_t(3 * i),
                         255, uint8_t(255 - 3 * i));
    }
    f->GetPoint(f->GetCount() - 1)->Repeat = 3;
}

// Sets the status byte of the records of marked points to 2 (the writer stores them as 1).
bool RestoreMarks(TAnim& anim, const std::string& path) {
    std::vector<uint8_t> bytes;
    {
        TReadFile in;
        if (!in.Open(path)) return false;
        bytes.resize(size_t(in.Size()));
        if (!in.ReadAt(0, bytes.data(), bytes.size())) return false;
    }
    size_t record = 1; // after the file header
    for (int32_t i = 0; i < anim.GetFrameCount(); ++i) {
        TFrameObj& f = *anim.GetFrame(i);
        ++record; // the frame header
        for (int32_t k = 0; k < f.GetCount(); ++k) {
            const TFramePoint& p = *f.GetPoint(k);
            for (int rep = 0; rep <= p.Repeat; ++rep, ++record) {
                if (record * 11 + 11 > bytes.size()) return false;
                if (p.Status == 2) bytes[record * 11 + 9] = 2;
            }
        }
    }
    TAtomicFile out;
    if (!out.Open(path)) return false;
    out.Write(bytes.data(), bytes.size());
    return bool(out.Commit());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || FormatFromName(argv[1]) != TFramelistFormat::FLC) {
        std::fprintf(stderr, "usage: make-demo-framelist OUT.flc\n");
        return 2;
    }
    TAnim anim;
    BuildFrames(anim);
    TResult r = anim.SaveToFile(argv[1]);
    if (!r) {
        std::fprintf(stderr, "make-demo-framelist: %s\n", r.Describe().c_str());
        return 1;
    }
    if (!RestoreMarks(anim, argv[1])) {
        std::fprintf(stderr, "make-demo-framelist: %s: cannot set the marked points\n", argv[1]);
        return 1;
    }
    return 0;
}
