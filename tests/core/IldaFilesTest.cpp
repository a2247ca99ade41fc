// ILDA files made by other software, and files made here read by a reader nobody here wrote.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/Anim.h"
#include "core/Ilda.h"
#include "tests/core/TestSupport.h"

using namespace corva;
using corva::test::ScratchDir;
namespace fs = std::filesystem;

namespace {

// The shared folder of real files: $CORVA_ILDA_TESTDATA, else beside the source tree.
fs::path RealFilesFolder() {
    // The environment variable wins; otherwise the folder is found relative to CORVA_SOURCE_DIR,
    // or to the current directory when that is unset.
    if (const char* env = std::getenv("CORVA_ILDA_TESTDATA")) return env;
    const char* src = std::getenv("CORVA_SOURCE_DIR");
    return fs::path(src ? src : ".") / ".." / "shared" / "testdata" / "ild";
}

std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    // popen runs the command through the shell, its output is read to the end, and pclose's wait
    // status goes to *status, so 0 means the command exited with 0.
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *status = ::pclose(p);
    return out;
}

} // namespace

TEST(IldaFiles, EveryRealFileLoadsAndSurvivesASaveInItsOwnFormat) {
    const fs::path folder = RealFilesFolder();
    // Real files are optional: without the folder the test is skipped, not failed.
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no real ILDA files at " << folder;
    // Frames each file holds (its own headers' totals are not always right).
    const std::map<std::string, int32_t> frames = {
        {"ilda-decoder__growing_circle.ild", 200},
        {"ildaConverter__airplane_0.ild", 46},
        {"ildaConverter__batman_0.ild", 33},
        {"ildaConverter__coupleInLove_5.ild", 150},
        {"ildaConverter__festiveChampagne_0.ild", 136},
        {"ildaConverter__heartAndHelix_0.ild", 147},
        {"ildaConverter__kiss_5.ild", 22},
        {"ildaConverter__starwars_1.ild", 299},
        {"laserdac__boeing.ild", 61},
        {"laserdac__boom.ild", 21},
        {"laserdac__font.ild", 94},
        {"laserdac__ilda-writer-test.ild", 57},
    };
    ScratchDir dir;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The extension is compared in upper case, so .ild and .ILD both count.
        if (UpperAscii(entry.path().extension().string()) != ".ILD") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++files;
        TAnim anim;
        TResult r = anim.LoadFromFile(entry.path().string());
        ASSERT_TRUE(r) << r.Describe();
        // Only listed files have an expected frame count; every other file must still load with at
        // least one frame.
        if (frames.count(name)) {
            EXPECT_EQ(anim.GetFrameCount(), frames.at(name));
        }
        ASSERT_GT(anim.GetFrameCount(), 0);
        int64_t visible = 0, coloured = 0;
        for (int32_t i = 0; i < anim.GetFrameCount(); ++i) {
            TFrameObj* f = anim.GetFrame(i);
            ASSERT_NE(f, nullptr) << "frame " << i;
            ASSERT_GT(f->GetCount(), 0) << "frame " << i;
            for (int32_t k = 0; k < f->Count; ++k) {
                const TFramePoint& p = f->Points[size_t(k)];
                ASSERT_TRUE(p.X >= 0 && p.X <= 4095 && p.Y >= 0 && p.Y <= 4095 && p.Z >= 0 && p.Z <= 4095);
                // Counts lit points and, among them, those with any nonzero colour; more than half
                // of the lit points must be coloured, so a file whose colours mostly read as black
                // does not pass.
                if (p.Status != 0) ++visible, coloured += (p.R | p.G | p.B) != 0;
            }
        }
        EXPECT_GT(visible, 0);
        EXPECT_GT(coloured, visible / 2);

        // Saved in the format it was read in (true colour stays true colour), it reads back the same.
        const std::string copy = dir / "copy.ild";
        // The save uses the IldaFormat kept from the load.
        ASSERT_TRUE(anim.SaveToFile(copy));
        TAnim back;
        ASSERT_TRUE(back.LoadFromFile(copy));
        ASSERT_EQ(back.GetFrameCount(), anim.GetFrameCount());
        // Colours are compared only for true-colour formats and lit points, because indexed
        // colours go through a palette and need not come back byte for byte.
        const bool exactColour = IsIldaTrueColor(anim.IldaFormat);
        for (int32_t i = 0; i < anim.GetFrameCount(); ++i) {
            TFrameObj& a = *anim.GetFrame(i);
            TFrameObj& b = *back.GetFrame(i);
            ASSERT_EQ(b.GetCount(), a.GetCount()) << "frame " << i;
            for (int32_t k = 0; k < a.Count; ++k) {
                const TFramePoint &p = a.Points[size_t(k)], &q = b.Points[size_t(k)];
                ASSERT_TRUE(p.X == q.X && p.Y == q.Y && p.Z == q.Z && p.Status == q.Status)
                    << "frame " << i << " point " << k;
                if (exactColour && p.Status != 0) {
                    ASSERT_TRUE(p.R == q.R && p.G == q.G && p.B == q.B) << "frame " << i << " point " << k;
                }
            }
        }
    }
    // Requires at least one .ild file, so that a folder without any does not pass with nothing
    // checked.
    EXPECT_GT(files, 0);
}

TEST(IldaFiles, AnIndependentReaderReadsWhatIsWrittenHere) {
    // @laser-dac/ilda-reader from npm, found through NODE_PATH.
    int status = 0;
    // A zero exit from a one-line require shows that node and the package are present; otherwise
    // the test is skipped.
    RunCommand("node -e \"require('@laser-dac/ilda-reader')\" 2>/dev/null", &status);
    if (status != 0)
        GTEST_SKIP() << "node with @laser-dac/ilda-reader not found (npm install @laser-dac/ilda-reader; set "
                        "NODE_PATH "
                        "to its node_modules folder)";
    ScratchDir dir;
    const std::string script = dir / "read.js";
    // The script prints an S line per section with its format and point count, then a P line per
    // point with x, y, z and r, g, b as 0..255 integers.
    std::ofstream(script) << R"(
const { fromByteArray } = require('@laser-dac/ilda-reader');
const bytes = Array.from(require('fs').readFileSync(process.argv[2]));
for (const s of fromByteArray(bytes)) {
  // Indexed and 2D true colours come as fractions, 3D true colours as bytes.
  const c = (v) => (s.type === 4 ? v : Math.round(v * 255));
  console.log('S', s.type, s.points.length);
  for (const p of s.points) console.log('P', p.x, p.y, p.z === undefined ? 0 : p.z, c(p.r), c(p.g), c(p.b));
}
)";
    struct Pt {
        float x, y, z;
        uint8_t status, r, g, b;
    };
    // Colours every palette agrees on, so that indexed frames can be checked too.
    const std::vector<Pt> points = {{2048, 2047, 2048, 1, 255, 0, 0},     {100, 200, 300, 1, 0, 255, 0},
                                    {4000, 3000, 2000, 0, 0, 0, 255},     {3000, 100, 4095, 1, 0, 0, 255},
                                    {1000, 1000, 1000, 1, 255, 255, 255}, {2500, 2500, 2500, 1, 255, 0, 255}};
    // Formats 0 and 4 are 3D and 1 and 5 are 2D; 0 and 1 use indexed colour, 4 and 5 true colour.
    for (int format : {0, 1, 4, 5}) {
        SCOPED_TRACE("format " + std::to_string(format));
        TAnim anim;
        anim.IldaFormat = format;
        for (int i = 0; i < 3; ++i) {
            TFrameObj* f = anim.AddFrame();
            if (i == 1) continue; // an empty frame must not end the file for other readers
            for (const Pt& p : points)
                f->AddColorPoint(p.status, 0, p.x, p.y, p.z, p.r, p.g, p.b);
        }
        const std::string path = dir / "out.ild";
        ASSERT_TRUE(anim.SaveToFile(path));
        const std::string out = RunCommand("node " + script + " " + path, &status);
        ASSERT_EQ(status, 0) << out;

        std::istringstream in(out);
        std::string tag;
        std::vector<std::vector<std::array<int, 6>>> sections;
        std::vector<int> types;
        // Rebuilds one list of points per S section from the tag stream, keeping each section's
        // type.
        while (in >> tag) {
            if (tag == "S") {
                int type = 0, n = 0;
                in >> type >> n;
                types.push_back(type);
                sections.emplace_back();
            } else {
                std::array<int, 6> v{};
                for (int& x : v)
                    in >> x;
                ASSERT_FALSE(sections.empty());
                sections.back().push_back(v);
            }
        }
        // Three frames and the closing header.
        ASSERT_EQ(sections.size(), 4u) << out;
        for (int t : types)
            EXPECT_EQ(t, format);
        // The empty middle frame comes back with one point, since a header with zero points would
        // read as the end of the file.
        EXPECT_EQ(sections[1].size(), 1u);
        // The closing header holds no points.
        EXPECT_EQ(sections[3].size(), 0u);
        for (int i : {0, 2}) {
            ASSERT_EQ(sections[size_t(i)].size(), points.size());
            for (size_t k = 0; k < points.size(); ++k) {
                const Pt& p = points[k];
                const auto& v = sections[size_t(i)][k];
                // That reader turns negative values one unit towards zero.
                EXPECT_NEAR(v[0], LaserToIldaX(p.x), 1) << k;
                EXPECT_NEAR(v[1], LaserToIldaY(p.y), 1) << k;
                // Z is checked only for the 3D formats 0 and 4.
                if (format == 0 || format == 4) {
                    EXPECT_NEAR(v[2], LaserToIldaZ(p.z), 1) << k;
                }
                const bool lit = p.status != 0;
                // In every format, blanked points come back black whatever colour they were given.
                EXPECT_EQ(v[3], lit ? p.r : 0) << k;
                EXPECT_EQ(v[4], lit ? p.g : 0) << k;
                EXPECT_EQ(v[5], lit ? p.b : 0) << k;
            }
        }
    }
}
