// Replacing a file: permissions kept, symbolic links replaced, the old file intact on failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/FileIO.h"
#include "tests/core/TestSupport.h"

namespace corva::test {
namespace {

// Opens, writes and commits in one go. A failed Open is returned as it is, and nothing is written.
TResult Replace(const std::string& path, const std::vector<uint8_t>& bytes) {
    TAtomicFile f;
    TResult r = f.Open(path);
    if (!r) return r;
    f.Write(bytes.data(), bytes.size());
    return f.Commit();
}

// lstat rather than stat, so a symbolic link reports its own mode, not its target's. The struct is
// zero-filled, so a failed call yields mode 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

TEST(AtomicFile, AReplacedFileKeepsItsPermissions) {
    ScratchDir dir;
    const std::string path = dir / "show.shw";
    // Each mode is set on an existing file before the replace. Only the permission bits (07777)
    // are compared afterwards.
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
        WriteBytes(path, {1});
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(Replace(path, {2, 3}));
        EXPECT_EQ(ModeOf(path) & 07777, mode);
        EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{2, 3}));
    }
}

TEST(AtomicFile, ALinkAtTheTargetIsReplacedAndItsFileLeftAlone) {
    ScratchDir dir;
    const std::string elsewhere = dir / "elsewhere.flx", link = dir / "link.flx";
    WriteBytes(elsewhere, {1});
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0640), 0);
    std::filesystem::create_symlink(elsewhere, link);
    ASSERT_TRUE(Replace(link, {9}));
    // The link becomes a regular file carrying the target's permissions, 0640, while the target
    // keeps its old single byte.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ModeOf(link) & 07777, mode_t(0640));
    EXPECT_EQ(ReadBytes(link), (std::vector<uint8_t>{9}));
    EXPECT_EQ(ReadBytes(elsewhere), (std::vector<uint8_t>{1}));
}

TEST(AtomicFile, CountsWrittenAtTheEnd) {
    ScratchDir dir;
    const std::string path = dir / "counts";
    TAtomicFile f;
    ASSERT_TRUE(f.Open(path));
    // Four zero bytes plus six letters make ten bytes. WriteAt(1, 2 bytes) fits, but WriteAt(9, 2
    // bytes) would end at byte 11, past the end.
    f.WriteZeros(4);
    f.Write("abcdef", 6);
    f.WriteAt(1, "XY", 2);
    f.WriteAt(9, "zz", 2); // past the end: refused, and the file is not committed
    EXPECT_FALSE(f.Commit());
    // The same TAtomicFile can be opened again after a refused Commit.
    ASSERT_TRUE(f.Open(path));
    f.WriteZeros(4);
    f.Write("abcdef", 6);
    f.WriteAt(1, "XY", 2);
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{0, 'X', 'Y', 0, 'a', 'b', 'c', 'd', 'e', 'f'}));
}

} // namespace
} // namespace corva::test
