#include "show/Ruler.h"

#include <gtest/gtest.h>

#include "show/Timeline.h"
#include "tests/show/ShowFixtures.h"

namespace corva {
namespace {

TEST(Ruler, LabelsAndTicksAtZoomFour) {
    TTimeline show;
    show.SetZoom(4); // 25 pixels a second, a label every 10 s, a tick every second
    const auto marks = RulerMarks(show, 0, 260);
    ASSERT_EQ(marks.size(), 11u);
    EXPECT_TRUE(marks[0].Labelled);
    EXPECT_EQ(marks[0].Label, "0:00:00");
    EXPECT_EQ(marks[1].X, 25);
    EXPECT_EQ(marks[1].Height, 6);
    EXPECT_EQ(marks[5].Height, 8);
    EXPECT_EQ(marks[10].Label, "0:00:10");
    EXPECT_FALSE(marks[10].LabelLeft);
    // A range starting between two seconds begins with the next one.
    EXPECT_EQ(RulerMarks(show, 30, 60).front().Second, 2);
    EXPECT_EQ(RulerLabel(3723), "1:02:03");
}

TEST(Ruler, CoarseZoomStepsAndTheLastSecondsLabel) {
    TTimeline show;
    show.SetZoom(6); // 6.25 pixels a second, a tick every 10 s, a label every 30 s
    show.SetShowLength(6000);
    const auto marks = RulerMarks(show, 0, 100000);
    ASSERT_EQ(marks.size(), 7u); // 0, 10, ... 60 and nothing past the show's end
    EXPECT_EQ(marks[1].Second, 10);
    EXPECT_EQ(marks[1].X, 62);
    EXPECT_EQ(marks[1].Height, 8);
    EXPECT_TRUE(marks[3].Labelled);
    EXPECT_FALSE(marks[3].LabelLeft);
    EXPECT_TRUE(marks[6].Labelled);
    EXPECT_TRUE(marks[6].LabelLeft);
}

TEST(Ruler, MarkerGrabZones) {
    struct Case {
        int64_t x;
        int32_t y;
        TMarkerGrab want;
    };
    const Case cases[] = {
        {100, 0, TMarkerGrab::Begin}, {94, 9, TMarkerGrab::Begin}, {93, 5, TMarkerGrab::None},
        {101, 5, TMarkerGrab::None},  {200, 5, TMarkerGrab::End},  {206, 5, TMarkerGrab::End},
        {207, 5, TMarkerGrab::None},  {97, 10, TMarkerGrab::None}, {150, 5, TMarkerGrab::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkerGrabAt(c.x, c.y, 100, 200), c.want) << c.x << "," << c.y;
}

TEST(Ruler, DraggedMarkerPushesTheOtherAlong) {
    const TMarkers m{1000, 2000};
    EXPECT_EQ(DragMarker(m, TMarkerGrab::End, 500, 6000), (TMarkers{500, 500}));
    EXPECT_EQ(DragMarker(m, TMarkerGrab::Begin, 3000, 6000), (TMarkers{3000, 3000}));
    EXPECT_EQ(DragMarker(m, TMarkerGrab::Begin, -5, 6000), (TMarkers{0, 2000}));
    EXPECT_EQ(DragMarker(m, TMarkerGrab::End, 9000, 6000), (TMarkers{1000, 6000}));
    EXPECT_EQ(DragMarker(m, TMarkerGrab::None, 1500, 6000), m);
}

TEST(Ruler, SceneBoxesFollowScrollAndRows) {
    test::TFakeSource source{4};
    TTimeline show;
    show.SetZoom(2); // one pixel a tick
    show.ScrollX = 10;
    TTrack* second = show.AddTrack();
    TScene* s = second->AddScene(&source, 0, 100);
    s->SetLength(50);
    EXPECT_EQ(SceneBox(show, *s), (TPixelRect{90, second->Top, 50, 30}));
    TCFScene* cf = show.Tracks[0]->AddCrossfade();
    cf->SetStart(0);
    EXPECT_EQ(SceneBox(show, *cf).Top, 15);
    EXPECT_EQ(SceneBox(show, *cf).Height, 15);
    TEffectTrack* fx = second->AddEffectTrack();
    TEffectCollection* c = fx->AddCollection();
    const TPixelRect r = SceneBox(show, *c->EffectScene);
    EXPECT_EQ(r.Top, fx->Top);
    EXPECT_EQ(r.Height, 20);
}

TEST(Ruler, ThumbnailsSpreadOverTheBox) {
    // Width 100: two further thumbnails, the 10 spare pixels shared between them.
    const std::vector<TThumbnail> all{{0, 1000}, {35, 1100}, {70, 1199}};
    EXPECT_EQ(Thumbnails(100, 1000, 200, 0, 100), all);
    EXPECT_EQ(Thumbnails(100, 1000, 200, 40, 100), (std::vector<TThumbnail>{{35, 1100}, {70, 1199}}));
    // Too narrow for a second thumbnail (and no division by zero).
    EXPECT_EQ(Thumbnails(59, 1000, 200, 0, 59), (std::vector<TThumbnail>{{0, 1000}}));
    EXPECT_TRUE(Thumbnails(0, 1000, 200, 0, 100).empty());
}

} // namespace
} // namespace corva
