// Tracing pictures into outlines.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/Frame.h"
#include "editor/Trace.h"

using namespace corva;

namespace {

struct Picture {
    int32_t W, H;
    std::vector<uint8_t> Rgb;
    Picture(int32_t w, int32_t h, uint8_t fill) : W(w), H(h), Rgb(size_t(w) * size_t(h) * 3, fill) {}
    void Set(int x, int y, uint8_t v) {
        uint8_t* p = &Rgb[(size_t(y) * size_t(W) + size_t(x)) * 3];
        p[0] = p[1] = p[2] = v;
    }
    void Disc(double cx, double cy, double r, uint8_t v) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (std::hypot(x - cx, y - cy) <= r) Set(x, y, v);
    }
    bool Trace(TFrameObj& f) const { return TraceBitmap(W, H, Rgb.data(), 10, f); }
};

std::vector<std::pair<float, float>> Visible(TFrameObj& f) {
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < f.GetCount(); ++i)
        if (f.GetPoint(i)->Status) out.emplace_back(f.GetPoint(i)->X, f.GetPoint(i)->Y);
    return out;
}

} // namespace

TEST(Trace, PlainPicturesLeaveTheFrameUnchanged) {
    for (uint8_t fill : {0, 255}) {
        Picture p(200, 100, fill);
        TFrameObj f;
        f.AddMonoPoint(1, 0, 1, 2, 3);
        EXPECT_FALSE(p.Trace(f)) << int(fill);
        EXPECT_EQ(f.GetCount(), 1);
    }
    TFrameObj f;
    EXPECT_FALSE(TraceBitmap(0, 0, nullptr, 10, f));
    std::vector<uint8_t> one(3, 255);
    EXPECT_FALSE(TraceBitmap(1, 1, one.data(), 10, f));
}

TEST(Trace, DiscGivesOneRingAndTheInvertedDiscTheSameRing) {
    Picture white(200, 200, 0), black(200, 200, 255);
    white.Disc(100, 100, 50, 255);
    black.Disc(100, 100, 50, 0);
    TFrameObj a, b;
    ASSERT_TRUE(white.Trace(a));
    ASSERT_TRUE(black.Trace(b));
    const auto pa = Visible(a), pb = Visible(b);
    ASSERT_GT(pa.size(), 20u);
    for (auto [x, y] : pa) EXPECT_NEAR(std::hypot(x - 2048, y - 2048), 50 * 4096.0 / 200, 3 * 4096.0 / 200);
    // The inverted pass finds the ring just outside the dark disc: same centre, about the same size.
    double ra = 0, rb = 0;
    for (auto [x, y] : pa) ra += std::hypot(x - 2048, y - 2048) / double(pa.size());
    for (auto [x, y] : pb) rb += std::hypot(x - 2048, y - 2048) / double(pb.size());
    EXPECT_NEAR(ra, rb, 2 * 4096.0 / 200);
}

TEST(Trace, SpecksDisappear) {
    Picture p(300, 300, 0);
    p.Disc(150, 150, 80, 255);
    TFrameObj big;
    ASSERT_TRUE(p.Trace(big));
    p.Set(30, 30, 255); // a speck: its outline has 8 points, far fewer than 22
    TFrameObj withSpeck;
    ASSERT_TRUE(p.Trace(withSpeck));
    // Only the speck's last point survives, as the blanked start of the next piece.
    const auto before = Visible(big), after = Visible(withSpeck);
    for (auto [x, y] : after) EXPECT_GT(std::hypot(x - 30 * 4096.0 / 300, y - 30 * 4096.0 / 300), 10 * 4096.0 / 300);
    EXPECT_NEAR(double(after.size()), double(before.size()), 2);
}

TEST(Trace, JumpBetweenPiecesIsBlankedTwice) {
    // Two discs far apart: the second outline starts with breaks at both ends of the jump.
    Picture p(400, 200, 0);
    p.Disc(100, 100, 40, 255);
    p.Disc(300, 100, 40, 255);
    TFrameObj f;
    ASSERT_TRUE(p.Trace(f));
    // White end of the first piece, five blanks there, five blanks at the next piece's start, white.
    bool found = false;
    for (int i = 0; i + 11 < f.GetCount() && !found; ++i) {
        const TFramePoint* end = f.GetPoint(i);
        const TFramePoint* start = f.GetPoint(i + 6);
        bool match = end->Status == 1 && f.GetPoint(i + 11)->Status == 1 && (start->X != end->X || start->Y != end->Y);
        for (int k = 1; k <= 10 && match; ++k) {
            const TFramePoint* q = f.GetPoint(i + k);
            const TFramePoint* at = k <= 5 ? end : start;
            match = q->Status == 0 && q->X == at->X && q->Y == at->Y;
        }
        found = match;
    }
    EXPECT_TRUE(found);
}

TEST(Trace, WidePictureKeepsEveryStepthPoint) {
    // 1000 pixels wide: thinning step 20.
    Picture p(1000, 300, 0);
    p.Disc(500, 150, 100, 255);
    TFrameObj f;
    ASSERT_TRUE(p.Trace(f));
    const auto pts = Visible(f);
    // A ring of about 2 pi 100 pixels, of which every 20th point survives.
    EXPECT_GT(pts.size(), 20u);
    EXPECT_LT(pts.size(), 80u);
}

TEST(Trace, SpikeTipIsHeld) {
    // A one-pixel-high bright line: its outline runs out along one side and back along the other.
    Picture p(1000, 300, 0);
    for (int x = 200; x < 800; ++x) p.Set(x, 150, 255);
    TFrameObj f;
    ASSERT_TRUE(p.Trace(f));
    bool tripled = false;
    for (int i = 0; i + 2 < f.GetCount(); ++i) {
        const TFramePoint *a = f.GetPoint(i), *b = f.GetPoint(i + 1), *c = f.GetPoint(i + 2);
        tripled |= a->Status && b->Status && c->Status && a->X == b->X && b->X == c->X && a->Y == c->Y;
    }
    EXPECT_TRUE(tripled);
}
