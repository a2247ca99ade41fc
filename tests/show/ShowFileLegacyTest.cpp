/*
 * Exercises loading of old fixed-record .SHO files. Each record may become one scene, and the
 * record size is chosen from the file size. Put writes little-endian 32-bit fields into a record.
 * Write lays the records end to end into a zeroed file of the given size, cutting each to the
 * record size. The fixture gives the loader a 10-frame fake source as its current framelist and
 * restores the global scan speed afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Settings.h"
#include "show/ShowFile.h"
#include "tests/core/TestSupport.h"
#include "tests/show/ShowFixtures.h"

namespace corva {
namespace {

using test::ScratchDir;

// Writes the low byte first.
void Put(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

struct LegacyFixture : ::testing::Test {
    ScratchDir dir;
    test::TFakeSource source{10};
    TTimeline show;
    TShowFile file{show};
    // Frames of the old scenes come from this framelist.
    LegacyFixture() { file.CurrentFramelist = &source; }
    // scanspeed is a global setting changed by one test, so it is put back to 15000.
    ~LegacyFixture() override { Settings().scanspeed = 15000; }

    std::string Write(size_t recordSize, const std::vector<std::vector<uint8_t>>& records, size_t fileSize) {
        std::vector<uint8_t> bytes(fileSize, 0);
        for (size_t i = 0; i < records.size(); ++i)
            std::memcpy(bytes.data() + i * recordSize, records[i].data(),
                        std::min(recordSize, records[i].size()));
        const std::string path = dir / "old.SHO";
        test::WriteBytes(path, bytes);
        return path;
    }
};

TEST_F(LegacyFixture, FullRecordsBecomeScenesOneAfterAnother) {
    Settings().scanspeed = 20000;
    std::vector<uint8_t> frames(396, 0), text(396, 0), empty(396, 0);
    Put(frames, 4, 4), Put(frames, 8, 2);      // 4 x 2 x 50000 / 20000 = 20 ticks
    frames[13] = 1;                            // morph
    Put(frames, 20, 25), Put(frames, 48, 50);  // axis 1: 90 to 180 degrees
    Put(frames, 32, 50), Put(frames, 60, 200); // size 0.5 to 2
    Put(frames, 36, 10), Put(frames, 68, -50); // move x start, move y end
    Put(frames, 44, 3), Put(frames, 72, 40);   // frames 3..40 of 10
    text[12] = 1, text[14] = 1;
    Put(text, 8, 3);
    text[76] = 2;
    std::memcpy(&text[77], "Hi", 2);
    const std::string path = Write(396, {frames, empty, text}, 40000);
    ASSERT_TRUE(file.LoadShow(path));
    auto& scenes = show.Tracks[0]->Scenes;
    ASSERT_EQ(scenes.size(), 2u);
    const TScene& a = *scenes[0];
    EXPECT_EQ(a.SceneKind, skMorph);
    EXPECT_EQ(a.Start, 0);
    EXPECT_EQ(a.Length, 20);
    EXPECT_EQ(a.FirstFrame, 2);
    EXPECT_EQ(a.LastFrame, 9);
    EXPECT_DOUBLE_EQ(a.Effect->RotStart[0], 90);
    EXPECT_DOUBLE_EQ(a.Effect->RotEnd[0], 180);
    EXPECT_DOUBLE_EQ(a.Effect->SizeYEnd, 2);
    EXPECT_DOUBLE_EQ(a.Effect->MoveXStart, 409.6);
    EXPECT_DOUBLE_EQ(a.Effect->MoveYEnd, -2048);
    const TScene& t = *scenes[1];
    EXPECT_EQ(t.SceneKind, skText);
    EXPECT_EQ(t.Start, 20);
    EXPECT_EQ(t.Text(), U"Hi");
    EXPECT_EQ(t.Length, 2 * 10 * 3);
    EXPECT_EQ(t.TextMode, 1);
    EXPECT_EQ(file.FileName, path);
}

// 20000 bytes give 188-byte records and 99 scenes, 18200 give 184 and 98, 17000 give 180 and 94.
// The sizes 18000 and 38000 load but give none, and so does a file shorter than one record.
// 1000000 bytes give 396-byte records but still only 99 scenes.
TEST_F(LegacyFixture, RecordSizeFollowsTheFileSize) {
    struct Case {
        size_t fileSize, recordSize, scenes;
    };
    // One counting record at the start of each record slot the size implies.
    for (const Case& c : {Case{20000, 188, 99}, Case{18200, 184, 98}, Case{17000, 180, 94}, Case{18000, 0, 0},
                          Case{38000, 0, 0}, Case{100, 180, 0}, Case{1000000, 396, 99}}) {
        SCOPED_TRACE(c.fileSize);
        // Sizes that yield no scenes are still filled in 180-byte slots.
        const size_t step = c.recordSize ? c.recordSize : 180;
        std::vector<uint8_t> bytes(c.fileSize, 0);
        for (size_t at = 0; at + step <= c.fileSize; at += step) {
            // Each slot gets tiny lengths of 1, so the minimum-length check below has work to do.
            bytes[at + 14] = 1;
            Put(bytes, at + 8, 1), Put(bytes, at + 4, 1);
        }
        const std::string path = dir / "x.sho";
        test::WriteBytes(path, bytes);
        ASSERT_TRUE(file.LoadShow(path));
        EXPECT_EQ(show.Tracks[0]->Scenes.size(), c.scenes);
        // Every scene is at least 4 ticks.
        for (auto& s : show.Tracks[0]->Scenes)
            EXPECT_GE(s->Length, 4);
    }
}

} // namespace
} // namespace corva
