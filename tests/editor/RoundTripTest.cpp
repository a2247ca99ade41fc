// Every framelist format: a loaded framelist saved and loaded again comes back point for point, and
// saving it again writes the same bytes.
#include <cmath>
#include <filesystem>

#include "core/Ilda.h"
#include "core/Settings.h"
#include "editor/DisplayableObject.h"
#include "tests/editor/EditorTestSupport.h"

namespace corva::test {
namespace {

struct TFormatCase {
    const char* Name;
    const char* File;
    int IldaFormat = 0;
    bool ColourTables = false;
    bool KeepsColour = true; // visible points keep their exact colour
};

const TFormatCase kFormats[] = {
    {"flc", "f.flc"},
    {"fla", "f.fla"},
    {"flx", "f.flx", 0, false, false},
    {"flm", "f.flm", 0, false, false},
    {"ild 0", "f.ild", 0, false, false},
    {"ild 1", "f.ild", 1, false, false},
    {"ild 4", "f.ild", 4},
    {"ild 5", "f.ild", 5},
    {"ild 0 with colour tables", "f.ild", 0, true},
    {"ild 1 with colour tables", "f.ild", 1, true},
    {"fra", "f.fra"},
};

bool IsFra(const std::string& file) {
    return file.ends_with(".fra");
}

TResult Load(TAnim& anim, const std::string& file) {
    return IsFra(file) ? LoadFraIntoAnim(file, anim) : anim.LoadFromFile(file);
}

TResult Save(TAnim& anim, const std::string& file, const TFormatCase& c) {
    anim.IldaFormat = c.IldaFormat;
    anim.HasColorTable = c.ColourTables;
    return IsFra(file) ? SaveAnimAsFra(anim, file) : anim.SaveToFile(file);
}

void Add(TFrameObj& f, uint8_t status, uint8_t repeat, float x, float y, float z = 2048, uint8_t r = 255,
         uint8_t g = 40, uint8_t b = 0) {
    f.AddPoint(status, repeat, x, y, z, r, g, b, status ? 255 : 0);
}

// Strokes with repeated corners, a marked stroke, jumps far enough for blanked moves, the corners
// of the space, a frame of one point, an empty frame and a frame of 10 000 points.
void MakeFrames(TAnim& anim) {
    TFrameObj& shapes = *anim.AddFrame();
    Add(shapes, 0, 0, 500, 500);
    Add(shapes, 1, 3, 500, 500, 2048, 255, 0, 0);
    Add(shapes, 1, 0, 1500, 500, 2100, 0, 255, 0);
    Add(shapes, 1, 3, 1500, 1500, 2000, 0, 0, 255);
    Add(shapes, 1, 0, 500, 1500);
    Add(shapes, 0, 0, 3000, 3500, 2048, 0, 0, 0); // a long blanked jump
    Add(shapes, 2, 4, 3000, 3600, 2048, 10, 20, 30);
    Add(shapes, 3, 4, 3100, 3600, 2048, 40, 50, 60);
    Add(shapes, 1, 0, 3100, 3700);

    TFrameObj& corners = *anim.AddFrame();
    Add(corners, 1, 0, 0, 0);
    Add(corners, 1, 2, 4095, 0, 4095);
    Add(corners, 0, 0, 4095, 4095, 0);
    Add(corners, 1, 1, 0, 4095);

    Add(*anim.AddFrame(), 1, 0, 1234, 2345, 2048, 7, 8, 9);
    anim.AddFrame();

    TFrameObj& big = *anim.AddFrame();
    for (int k = 0; k < 10000; ++k) {
        const double a = k * 0.01;
        const float x = float(std::lround(2048 + (2047 * k / 10000.0) * std::cos(a)));
        const float y = float(std::lround(2048 + (2047 * k / 10000.0) * std::sin(a)));
        Add(big, k % 250 == 0 ? 0 : 1, k % 1000 == 999 ? 2 : 0, x, y, 2048, uint8_t(k), uint8_t(k >> 3), 99);
    }
}

// Everything a point holds but the byte that no file stores.
testing::AssertionResult SameFrames(TAnim& a, TAnim& b) {
    if (a.GetFrameCount() != b.GetFrameCount())
        return testing::AssertionFailure() << a.GetFrameCount() << " frames against " << b.GetFrameCount();
    for (int32_t i = 0; i < a.GetFrameCount(); ++i) {
        TFrameObj& f = *a.GetFrame(i);
        TFrameObj& g = *b.GetFrame(i);
        if (f.GetCount() != g.GetCount())
            return testing::AssertionFailure()
                   << "frame " << i << ": " << f.GetCount() << " points against " << g.GetCount();
        for (int32_t k = 0; k < f.GetCount(); ++k) {
            const TFramePoint& p = f.Points[size_t(k)];
            const TFramePoint& q = g.Points[size_t(k)];
            if (p.X != q.X || p.Y != q.Y || p.Z != q.Z || p.R != q.R || p.G != q.G || p.B != q.B ||
                p.Intensity != q.Intensity || p.Status != q.Status || p.Repeat != q.Repeat)
                return testing::AssertionFailure()
                       << "frame " << i << " point " << k << ": (" << p.X << ", " << p.Y << ", " << p.Z
                       << ") status " << int(p.Status) << " repeat " << int(p.Repeat) << " against (" << q.X
                       << ", " << q.Y << ", " << q.Z << ") status " << int(q.Status) << " repeat "
                       << int(q.Repeat);
        }
    }
    return testing::AssertionSuccess();
}

// The visible points in order, neighbours at one place taken once: what the laser draws.
struct TDrawn {
    float X, Y;
    uint8_t R, G, B;
    bool operator==(const TDrawn&) const = default;
};
std::vector<TDrawn> Drawn(TFrameObj& f, bool colour) {
    std::vector<TDrawn> out;
    for (int32_t k = 0; k < f.GetCount(); ++k) {
        const TFramePoint& p = f.Points[size_t(k)];
        if (p.Status == 0) continue;
        TDrawn d{p.X, p.Y, colour ? p.R : uint8_t(0), colour ? p.G : uint8_t(0), colour ? p.B : uint8_t(0)};
        if (out.empty() || !(out.back() == d)) out.push_back(d);
    }
    return out;
}

// With the return to the centre on (EditorTest's settings): an editor document read as a framelist
// is its render, which adds centre points around every frame.
class RoundTrip : public EditorTest {};

TEST_F(RoundTrip, EveryFormatIsStableAfterTheFirstSaveAndKeepsWhatItDraws) {
    for (int round = 0; round < 2 * int(std::size(kFormats)); ++round) {
        const TFormatCase& c = kFormats[size_t(round) % std::size(kFormats)];
        Settings().noreturn = round >= int(std::size(kFormats));
        SCOPED_TRACE(std::string(c.Name) + (Settings().noreturn ? ", no return to the centre" : ""));
        ScratchDir dir;
        for (const char* sub : {"1", "2", "3"})
            std::filesystem::create_directories(dir.Path() / sub);
        // The same file name in each folder: ILDA headers hold the name.
        const std::string s1 = dir / (std::string("1/") + c.File);
        const std::string s2 = dir / (std::string("2/") + c.File);
        const std::string s3 = dir / (std::string("3/") + c.File);

        TAnim made;
        MakeFrames(made);
        ASSERT_TRUE(Save(made, s1, c));
        TAnim once;
        ASSERT_TRUE(Load(once, s1));
        ASSERT_TRUE(Save(once, s2, c));
        TAnim twice;
        ASSERT_TRUE(Load(twice, s2));
        EXPECT_TRUE(SameFrames(once, twice));
        ASSERT_TRUE(Save(twice, s3, c));
        EXPECT_TRUE(ReadBytes(s2) == ReadBytes(s3)) << "the second save wrote other bytes";

        // Positions are kept exactly, colours where the format holds them.
        for (int32_t i = 0; i < made.GetFrameCount(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(Drawn(*made.GetFrame(i), c.KeepsColour) == Drawn(*once.GetFrame(i), c.KeepsColour));
        }
    }
}

TEST_F(RoundTrip, IldaRepeatsComeBackAsRepeatsOnlyFromItsOwnMarkedFrames) {
    ScratchDir dir;
    TAnim made;
    TFrameObj& f = *made.AddFrame();
    Add(f, 1, 3, 100, 100);
    Add(f, 1, 0, 900, 100);
    // Two blanked points at one place: told apart, the frame keeps its repeats.
    Add(f, 0, 2, 900, 900);
    Add(f, 0, 0, 900, 900);
    TFrameObj& same = *made.AddFrame();
    // Two visible neighbours that give the same record: the frame is written record by record.
    Add(same, 1, 1, 100, 100);
    Add(same, 1, 0, 100, 100);
    made.IldaFormat = 0;
    ASSERT_TRUE(made.SaveToFile(dir / "r.ild"));

    TAnim back;
    ASSERT_TRUE(back.LoadFromFile(dir / "r.ild"));
    ASSERT_EQ(back.GetFrame(0)->GetCount(), 4);
    EXPECT_EQ(back.GetFrame(0)->Points[0].Repeat, 3);
    EXPECT_EQ(back.GetFrame(0)->Points[2].Repeat, 2);
    EXPECT_EQ(back.GetFrame(0)->Points[3].Repeat, 0);
    // Three records, the last visible: three points and the blanked copy.
    EXPECT_EQ(back.GetFrame(1)->GetCount(), 4);

    // Without the mark (other software's file) identical records stay separate points.
    auto bytes = ReadBytes(dir / "r.ild");
    ASSERT_EQ(bytes[31], kIldaRepeatRuns);
    bytes[31] = 0;
    WriteBytes(dir / "other.ild", bytes);
    TAnim other;
    ASSERT_TRUE(other.LoadFromFile(dir / "other.ild"));
    EXPECT_EQ(other.GetFrame(0)->GetCount(), 4 + 3 + 2);
}

// The program's way: a framelist opened in the editor and saved, every day, with the return to the
// centre on (the render's centre points must not pile up).
TEST_F(RoundTrip, OpeningAndSavingInTheEditorKeepsTheFrames) {
    Settings().noreturn = false;
    TEditorProg editor;
    for (const char* ext : {".flc", ".ild", ".fra"}) {
        SCOPED_TRACE(ext);
        ScratchDir dir;
        TAnim made;
        MakeFrames(made);
        const std::string first = dir / (std::string("first") + ext);
        ASSERT_TRUE(IsFra(first) ? SaveAnimAsFra(made, first) : made.SaveToFile(first));
        std::string from = first;
        std::vector<std::vector<uint8_t>> saves;
        for (int day = 0; day < 3; ++day) {
            std::filesystem::create_directories(dir.Path() / std::to_string(day));
            const std::string to = dir / (std::to_string(day) + "/f" + ext);
            TResult why;
            auto source = OpenSource(from, &editor, &why);
            ASSERT_TRUE(source) << why.Describe();
            ASSERT_TRUE(source->Save(to));
            saves.push_back(ReadBytes(to));
            from = to;
        }
        // An editor document stores each live scene's number (chunk 151), which differs per scene.
        if (!IsFra(first)) {
            EXPECT_TRUE(saves[1] == saves[2]) << "the second save wrote other bytes";
        }
        TAnim a, b;
        ASSERT_TRUE(Load(a, dir / (std::string("1/f") + ext)));
        ASSERT_TRUE(Load(b, dir / (std::string("2/f") + ext)));
        EXPECT_TRUE(SameFrames(a, b));
    }
}

} // namespace
} // namespace corva::test
