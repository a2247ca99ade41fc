#include "show/ProjectorGrid.h"

#include <gtest/gtest.h>

namespace corva {
namespace {

struct ProjectorGridFixture : ::testing::Test {
    TTimeline show;
    TLogicalProjector* std_ = show.Projectors[0].get();
    TLogicalProjector* left = show.CreateProjector("left");
    TTrack* second = show.AddTrack();
    const std::vector<TDeviceEntry> physical{{"Helios", 0}, {"Helios", 1}};
    ProjectorGridFixture() {
        second->SetProjector(left);
        left->SetDevice("Helios", 1);
    }
};

TEST_F(ProjectorGridFixture, BuiltFromTheShow) {
    const auto g = TProjectorGrid::Build(show, physical);
    ASSERT_EQ(g.RowCount(), 2u);
    ASSERT_EQ(g.TrackCount(), 2u);
    ASSERT_EQ(g.DeviceCount(), 3u);
    EXPECT_EQ(g.RowHeading(1), "left");
    EXPECT_EQ(g.TrackHeading(1), "2");
    EXPECT_EQ(g.DeviceHeading(0), "Std. proj.");
    EXPECT_EQ(g.DeviceHeading(2), "Helios  Ch1");
    // Track 2 keeps its first projector besides the one set later.
    EXPECT_TRUE(g.TrackCell(0, 0));
    EXPECT_TRUE(g.TrackCell(0, 1));
    EXPECT_TRUE(g.TrackCell(1, 1));
    EXPECT_FALSE(g.TrackCell(1, 0));
    EXPECT_TRUE(g.DeviceCell(0, 0));
    EXPECT_FALSE(g.DeviceCell(1, 0));
    EXPECT_TRUE(g.DeviceCell(1, 2));
    EXPECT_FALSE(g.TrackCell(5, 0)); // outside the grid
}

TEST_F(ProjectorGridFixture, ApplyRoutesTracksAndDevices) {
    left->AddDevice("Gone", 3); // an entry without a column stays
    auto g = TProjectorGrid::Build(show, physical);
    g.ToggleTrack(0, 1);  // track 2 leaves the standard projector: "left" becomes its primary
    g.ToggleTrack(1, 0);  // track 1 also plays on "left"
    g.ToggleDevice(1, 0); // "left" also plays on the standard output
    g.ToggleDevice(1, 2); // and no longer on Helios channel 1
    g.ToggleDevice(0, 1); // the standard projector plays on Helios channel 0 too
    ASSERT_TRUE(g.Apply(show).Ok);
    EXPECT_EQ(second->Projectors, std::vector<TLogicalProjector*>{left});
    EXPECT_EQ(second->Projector, left);
    TTrack* first = show.Tracks[0].get();
    EXPECT_EQ(first->Projectors, (std::vector<TLogicalProjector*>{std_, left}));
    EXPECT_EQ(first->Projector, std_);
    EXPECT_EQ(left->Devices, (std::vector<TDeviceEntry>{{"Gone", 3}, {}}));
    EXPECT_EQ(std_->Devices, (std::vector<TDeviceEntry>{{}, {"Helios", 0}}));
}

TEST_F(ProjectorGridFixture, ApplyToAChangedShowChangesNothing) {
    auto g = TProjectorGrid::Build(show, physical);
    g.ToggleTrack(0, 0);
    show.AddTrack();
    EXPECT_FALSE(g.Apply(show).Ok);
    EXPECT_EQ(show.Tracks[0]->Projector, std_);
    auto h = TProjectorGrid::Build(show, physical);
    h.ToggleDevice(0, 0);
    show.CreateProjector("late");
    EXPECT_FALSE(h.Apply(show).Ok);
    EXPECT_TRUE(std_->Devices.empty());
}

} // namespace
} // namespace corva
