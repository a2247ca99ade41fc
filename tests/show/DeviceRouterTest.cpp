#include "show/DeviceRouter.h"

#include <gtest/gtest.h>

#include "tests/show/ShowFixtures.h"

namespace corva {
namespace {

// A registry with one physical projector "laser" channel 1 (no plug-in behind it: the router
// only finds projectors and hands them their lists).
struct DeviceRouterFixture : ::testing::Test {
    TLaserDevices devices;
    TPhysicalDevice* laser = nullptr;
    TTimeline show;
    test::TFakeSource source{4};
    TDeviceRouter router{devices};
    DeviceRouterFixture() {
        devices.PhysicalDevices.push_back(std::make_unique<TPhysicalDevice>("laser", 1, nullptr));
        laser = devices.PhysicalDevices.back().get();
        show.Router = &router;
        show.Tracks[0]->AddScene(&source, 2, 0)->SetLength(100);
    }
    ~DeviceRouterFixture() override { devices.PhysicalDevices.clear(); }
};

TEST_F(DeviceRouterFixture, EntriesPlayOnTheirPhysicalProjector) {
    TLogicalProjector& p = *show.Projectors[0];
    p.AddDevice("laser", 1);
    p.AddDevice("missing", 0); // driver not loaded: kept, plays on the standard output
    ASSERT_EQ(p.Devices.size(), 2u);
    TCollectLists standard;
    router.BeginCycle();
    show.CollectFrames(standard, false, 10);
    router.Publish();
    EXPECT_EQ(standard.Frames.size(), 1u);
    ASSERT_EQ(laser->Frames.size(), 1u);
    EXPECT_EQ(test::TFakeSource::IndexOf(laser->Frames[0]), 2);
    ASSERT_EQ(laser->Effects.size(), 1u);
    EXPECT_EQ(laser->Effects[0]->Items[0], show.Tracks[0]->Scenes[0]->Effect.get());
    EXPECT_EQ(laser->Offsets, std::vector<float>{0});

    // The next cycle starts empty.
    router.BeginCycle();
    show.CollectFrames(standard, false, 500);
    router.Publish();
    EXPECT_TRUE(laser->Frames.empty());
}

TEST_F(DeviceRouterFixture, ColourThroughTheProjectorsTables) {
    for (int i = 0; i < 256; ++i)
        laser->Projector.Tables[TableGreen][size_t(i)] = uint8_t(255 - i);
    TScene& scene = *show.Tracks[0]->Scenes[0];
    scene.Effect->Prepare(1, 10);
    bool blank;
    EXPECT_EQ(scene.Effect->Colour(&laser->Projector, 0, 55, 0, blank, 1.0), PackRgb(0, 200, 0));
    EXPECT_EQ(scene.Effect->Colour(nullptr, 0, 55, 0, blank, 1.0), PackRgb(0, 55, 0));
}

} // namespace
} // namespace corva
