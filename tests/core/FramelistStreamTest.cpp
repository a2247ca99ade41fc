// Writing a framelist a frame at a time gives the bytes that saving the whole framelist gives.
#include <gtest/gtest.h>

#include "core/Anim.h"
#include "core/Frame.h"
#include "core/FramelistStream.h"
#include "tests/core/TestSupport.h"

namespace corva::test {
namespace {

// Frames with repeats, blanked, visible and marked points, colours, and an empty frame.
void AddFrames(TAnim& anim) {
    for (int i = 0; i < 4; ++i) {
        TFrameObj* f = anim.AddFrame();
        if (i == 2) continue;
        for (int k = 0; k < 20 + 7 * i; ++k)
            f->AddPoint(uint8_t(k % 4), uint8_t(k % 3), float(100 * k + i), float(4095 - 50 * k), float(10 * k),
                        uint8_t(k * 13), uint8_t(255 - k), uint8_t(k * 7), k % 4 ? 255 : 0);
    }
}

TEST(FramelistStream, WritesTheBytesSavingWrites) {
    ScratchDir dir;
    struct Case {
        const char* name;
        int ilda;
        bool tables;
    };
    for (const Case c : {Case{"a.fla", 0, false}, Case{"a.flx", 0, false}, Case{"a.flc", 0, false},
                         Case{"a.flm", 0, false}, Case{"a", 0, false}, Case{"a.ild", 0, false},
                         Case{"a.ild", 0, true}, Case{"a.ild", 1, true}, Case{"a.ild", 4, true},
                         Case{"a.ild", 5, false}}) {
        SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(c.ilda) + (c.tables ? " tables" : ""));
        TAnim anim;
        AddFrames(anim);
        anim.IldaFormat = c.ilda;
        anim.HasColorTable = c.tables;
        const std::string whole = dir / "whole", streamed = dir / "streamed";
        std::filesystem::create_directories(whole);
        std::filesystem::create_directories(streamed);
        ASSERT_TRUE(anim.SaveToFile(whole + "/" + c.name));

        TAnim frames;
        AddFrames(frames);
        TFramelistStream out;
        ASSERT_TRUE(out.Open(streamed + "/" + c.name, c.ilda, c.tables));
        for (int i = 0; i < frames.GetFrameCount(); ++i)
            ASSERT_TRUE(out.Put(*frames.GetFrame(i)));
        ASSERT_TRUE(out.Commit());
        EXPECT_EQ(out.Frames(), 4);
        EXPECT_EQ(ReadBytes(out.FileName()), ReadBytes(anim.FileName));

        // Frames read back from a file hold what the readers add (blanked moves, the centre,
        // dwells, blanked copies), which the savers leave out or mark: the stream must too.
        TAnim back;
        ASSERT_TRUE(back.LoadFromFile(anim.FileName));
        ASSERT_TRUE(back.LoadAll());
        back.IldaFormat = c.ilda;
        back.HasColorTable = c.tables;
        TFramelistStream again;
        ASSERT_TRUE(again.Open(streamed + "/again-" + c.name, c.ilda, c.tables));
        for (int i = 0; i < back.GetFrameCount(); ++i)
            ASSERT_TRUE(again.Put(*back.GetFrame(i)));
        ASSERT_TRUE(again.Commit());
        ASSERT_TRUE(back.SaveToFile(whole + "/again-" + c.name));
        EXPECT_EQ(ReadBytes(again.FileName()), ReadBytes(back.FileName));
    }
}

TEST(FramelistStream, AFrameTooLargeFailsAndKeepsTheOldFile) {
    ScratchDir dir;
    const std::string path = dir / "old.flx";
    WriteBytes(path, {1, 2, 3});
    TFrameObj huge;
    for (int k = 0; k < 30000; ++k)
        huge.AddPoint(1, 2, 1, 1, 1, 255, 255, 255, 255);
    TFramelistStream out;
    ASSERT_TRUE(out.Open(path));
    EXPECT_FALSE(out.Put(huge));
    TFrameObj small;
    small.AddPoint(1, 0, 1, 1, 1, 255, 255, 255, 255);
    EXPECT_FALSE(out.Put(small)); // the first failure stays
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(TFramelistStream::Streams("show.FRA"));
    EXPECT_TRUE(TFramelistStream::Streams("show.ild"));
}

} // namespace
} // namespace corva::test
