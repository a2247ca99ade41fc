/*
 * Checks the demo framelist kept under data/. It must load, keep every point within the 0 to 4095
 * square, show at least six colours, four marked points and one blanked jump, stay under 50 KiB,
 * and match byte for byte the copy the build generates. CORVA_SOURCE_DIR and CORVA_BINARY_DIR
 * locate the two copies.
 */
#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "core/Anim.h"
#include "tests/core/TestSupport.h"

using namespace corva;

namespace {
// Appends rest to the variable's value, or returns an empty string when the variable is unset.
// Callers treat the empty string as "not configured".
std::string FromEnv(const char* var, const char* rest) {
    const char* dir = std::getenv(var);
    return dir ? std::string(dir) + rest : std::string();
}
} // namespace

// The bundled demo shows coloured shapes, blanked jumps between them and marked points.
TEST(DemoFramelist, HasColouredShapesJumpsAndMarks) {
    const std::string path = FromEnv("CORVA_SOURCE_DIR", "/data/demo.flc");
    ASSERT_FALSE(path.empty()) << "CORVA_SOURCE_DIR is not set";
    TAnim anim;
    TResult r = anim.LoadFromFile(path);
    ASSERT_TRUE(r) << r.Describe();
    EXPECT_GE(anim.GetFrameCount(), 4);

    std::set<TColor> colours;
    int marked = 0, jumps = 0;
    for (int32_t i = 0; i < anim.GetFrameCount(); ++i) {
        TFrameObj& f = *anim.GetFrame(i);
        // A jump counts when a visible point follows blanked points that came after a visible one.
        // For example, statuses 1, 0, 0, 1 count one jump, while 0, 1 count none.
        bool seenVisible = false, blankAfterVisible = false;
        for (int32_t k = 0; k < f.GetCount(); ++k) {
            const TFramePoint& p = *f.GetPoint(k);
            // Every point of every frame, blanked or not, must lie in the 0 to 4095 square.
            EXPECT_TRUE(p.X >= 0 && p.X <= 4095 && p.Y >= 0 && p.Y <= 4095);
            if (p.Status == 0) {
                blankAfterVisible = seenVisible;
                continue;
            }
            if (blankAfterVisible) ++jumps, blankAfterVisible = false;
            seenVisible = true;
            colours.insert(Rgb(p.R, p.G, p.B));
            if (p.Status == 2) {
                ++marked;
                EXPECT_EQ(p.Repeat, 4); // the dwell the reader gives marked points
            }
        }
    }
    EXPECT_GE(colours.size(), 6u);
    EXPECT_GE(marked, 4);
    EXPECT_GE(jumps, 1);
    EXPECT_LT(std::filesystem::file_size(path), 50u * 1024);
}

// The committed copy is what the generator makes now.
TEST(DemoFramelist, CommittedCopyMatchesTheGenerator) {
    // The tests run in <build>/tests/core.
    std::string built = FromEnv("CORVA_BINARY_DIR", "/data/demo.flc");
    // Without CORVA_BINARY_DIR, the path is taken relative to the test's working folder, two
    // levels below the build folder.
    if (built.empty()) built = "../../data/demo.flc";
    if (!std::filesystem::exists(built)) GTEST_SKIP() << "the demo framelist is not built";
    EXPECT_EQ(test::ReadBytes(built), test::ReadBytes(FromEnv("CORVA_SOURCE_DIR", "/data/demo.flc")))
        << "data/demo.flc is stale: copy " << built << " over it";
}
