/*
 * Tests how the folder functions resolve each folder: a SetFolder override wins, then the CORVA_*
 * variables, then the XDG and HOME defaults or the executable's folder. Further tests cover
 * finding bundled plugins, fonts, demo and icons from an install prefix or a build tree, and
 * creating missing folders. They also cover the temporary folder each process gets beside a .lock
 * file. A later start removes only sessions whose lock nobody holds and takes over the newest one
 * that still has files. FolderEnv wraps each test so that variables and the state behind the
 * folder functions do not carry from one test to the next.
 */
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Folders.h"
#include "tests/core/TestSupport.h"

namespace corva {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Sets the folder variables for one test and puts the old ones back, with the overrides cleared.
class FolderEnv {
public:
    FolderEnv() {
        // Saves and unsets every listed variable, so only what the test sets itself is seen.
        // ResetFolders then clears whatever an earlier test left in the folder functions.
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            if (v) saved_[name] = v;
            ::unsetenv(name);
        }
        ResetFolders();
    }
    ~FolderEnv() {
        // ResetFolders runs first, so SetFolder overrides are dropped. Each variable then gets its
        // exact old value back, or is unset if it had none.
        ResetFolders();
        for (const char* name : kNames) {
            auto it = saved_.find(name);
            if (it != saved_.end())
                ::setenv(name, it->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
    // Every variable that can change a folder; one left out would let the developer's own
    // environment leak into the expected paths.
    static constexpr const char* kNames[] = {
        "HOME",           "XDG_CONFIG_HOME",   "XDG_DATA_HOME",   "CORVA_CONFIG_DIR", "CORVA_HOME",
        "CORVA_TEMP_DIR", "CORVA_RELEASE_DIR", "CORVA_FONTS_DIR", "CORVA_PLUGIN_DIR", "CORVA_PROGRAM_FILES"};
    std::map<std::string, std::string> saved_;
};

TEST(Folders, ComeFromOverridesThenEnvironmentThenDefaults) {
    ScratchDir dir;
    FolderEnv env;
    const std::string home = dir / "home";
    env.Set("HOME", home);

    // With only HOME set, the config folder is HOME/.config/corva. A trailing slash on
    // XDG_CONFIG_HOME is not doubled in the result.
    EXPECT_EQ(ConfigFolder(), home + "/.config/corva");
    env.Set("XDG_CONFIG_HOME", dir / "xdg/");
    EXPECT_EQ(ConfigFolder(), dir / "xdg/corva");
    env.Set("CORVA_CONFIG_DIR", dir / "cfg");
    EXPECT_EQ(SettingsFilePath(), dir / "cfg/corva.ini");
    SetFolder(TFolder::Config, dir / "api");
    EXPECT_EQ(ConfigFolder(), dir / "api");
    // An empty path removes the override, so the CORVA_CONFIG_DIR value shows through again.
    SetFolder(TFolder::Config, "");
    EXPECT_EQ(ConfigFolder(), dir / "cfg");

    // A writable executable folder (the test's build folder) is the program folder.
    ASSERT_FALSE(ExecutableFolder().empty());
    EXPECT_EQ(ProgramFolder(), ExecutableFolder());

    env.Set("CORVA_HOME", dir / "prog");
    EXPECT_EQ(ProgramFolder(), dir / "prog");
    EXPECT_EQ(PardacFilePath(), dir / "prog/pardac.ini");
    // By default the temporary root is the t_m_p_ subfolder of the program folder, and the other
    // folders are named subfolders of it too.
    EXPECT_EQ(FolderPath(TFolder::TempRoot), dir / "prog/t_m_p_");
    EXPECT_EQ(ReleaseFolder(), dir / "prog/release");
    EXPECT_EQ(FontsFolder(), dir / "prog/fonts");
    EXPECT_EQ(PluginFolder(), dir / "prog/plugins");
    // at(0) throws, failing the test, if either search list comes back empty.
    EXPECT_EQ(DriverPluginFolders().at(0), dir / "prog");
    EXPECT_EQ(FontSearchFolders().at(0), dir / "prog/fonts");

    env.Set("CORVA_FONTS_DIR", dir / "myfonts");
    env.Set("CORVA_TEMP_DIR", dir / "tmp");
    EXPECT_EQ(FontsFolder(), dir / "myfonts");
    EXPECT_EQ(FolderPath(TFolder::TempRoot), dir / "tmp");
    // The Program override beats CORVA_HOME, and release follows it. FONTS_DIR and TEMP_DIR keep
    // their own values.
    SetFolder(TFolder::Program, dir / "other");
    EXPECT_EQ(ReleaseFolder(), dir / "other/release");

    EXPECT_EQ(DefaultWinampFolder(), "/opt/winamp");
    env.Set("CORVA_PROGRAM_FILES", dir / "apps");
    EXPECT_EQ(DefaultWinampFolder(), dir / "apps/winamp");
}

TEST(Folders, BundledFilesComeFromTheInstallPrefixOrTheBuildTree) {
    ScratchDir dir;
    for (const char* sub : {"usr/bin", "usr/lib/corva/plugins", "usr/share/corva/fonts",
                            "usr/share/corva/demo", "usr/share/icons/hicolor", "build/plugins", "build/fonts",
                            "build/data", "portable/fonts", "bare/bin"})
        fs::create_directories(dir / sub);
    // An empty CMakeCache.txt is the only difference between build and portable. Only build gets
    // its plugins, fonts and demo reported.
    test::WriteBytes(dir / "build/CMakeCache.txt", {});

    // An install prefix is found from its bin folder, trailing slash accepted. Plugins come from
    // lib/corva, and fonts, demo and icons come from share.
    TBundledFolders installed = BundledFoldersOf(dir / "usr/bin/");
    EXPECT_EQ(installed.Plugins, dir / "usr/lib/corva/plugins");
    EXPECT_EQ(installed.Fonts, dir / "usr/share/corva/fonts");
    EXPECT_EQ(installed.Demo, dir / "usr/share/corva/demo");
    EXPECT_EQ(installed.Icons, dir / "usr/share/icons/hicolor");
    TBundledFolders built = BundledFoldersOf(dir / "build");
    EXPECT_EQ(built.Plugins, dir / "build/plugins");
    EXPECT_EQ(built.Fonts, dir / "build/fonts");
    EXPECT_EQ(built.Demo, dir / "build/data");
    EXPECT_EQ(built.Icons, ""); // not made in this tree
    // A portable copy keeps its fonts in its program folder; a prefix without our files has none.
    for (const char* sub : {"portable", "bare/bin", ""}) {
        // A folder without a recognised layout, and an empty path, give four empty strings.
        TBundledFolders none = BundledFoldersOf(*sub ? dir / sub : std::string());
        EXPECT_EQ(none.Plugins + none.Fonts + none.Demo + none.Icons, "") << sub;
    }
}

TEST(Folders, UserFontsAndPluginsComeBeforeTheBundledOnes) {
    ScratchDir dir;
    FolderEnv env;
    env.Set("CORVA_HOME", dir / "home");
    fs::create_directories(dir / "home/plugins");
    // The test program lies in the build tree, below its top: it ships nothing of its own.
    EXPECT_EQ(DriverPluginFolders(), (std::vector<std::string>{dir / "home", dir / "home/plugins"}));
    EXPECT_EQ(FontSearchFolders(), std::vector<std::string>{dir / "home/fonts"});
    // The same folder named twice is searched once.
    env.Set("CORVA_PLUGIN_DIR", dir / "home/");
    EXPECT_EQ(DriverPluginFolders(), std::vector<std::string>{dir / "home"});
}

TEST(Folders, PrepareMakesTheMissingFolders) {
    ScratchDir dir;
    FolderEnv env;
    SetFolder(TFolder::Program, dir / "a/b");
    ASSERT_TRUE(PrepareFolders());
    for (const char* sub : {"", "/release", "/fonts", "/plugins", "/t_m_p_"})
        EXPECT_TRUE(fs::is_directory(dir / ("a/b" + std::string(sub)))) << sub;
    const std::string temp = TempFolder();
    // The temporary folder is a session subfolder inside t_m_p_, not t_m_p_ itself.
    EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir / "a/b/t_m_p_"));
    EXPECT_EQ(TempFolder(), temp); // one folder for the life of the process

    test::WriteBytes(temp + "/sic0", {1});
    RemoveTempFolder();
    EXPECT_FALSE(fs::exists(temp));
    // RemoveTempFolder deletes the session folder with its files and the lock file beside it.
    EXPECT_FALSE(fs::exists(temp + ".lock"));

    // A file where a folder should be is reported.
    test::WriteBytes(dir / "file", {1});
    SetFolder(TFolder::Program, dir / "file");
    TResult r = PrepareFolders();
    EXPECT_FALSE(r);
    // The failure carries the path that could not be made a folder in File.
    EXPECT_EQ(r.File, dir / "file");
}

TEST(Folders, ASecondRunningProgramLeavesTheTemporaryFolderAlone) {
    ScratchDir dir;
    FolderEnv env;
    env.Set("CORVA_HOME", dir / "prog");
    const std::string mine = TempFolder();
    ASSERT_FALSE(mine.empty());
    test::WriteBytes(mine + "/fr        0    3", {1, 2, 3});

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The forked child plays a second program started while this one runs. It sends its temporary
    // folder's path up the pipe and leaves with _exit, which skips the test framework's exit
    // handlers.
    if (child == 0) {
        // The second program: it starts while the first one runs.
        ::close(fds[0]);
        ResetFolders(); // drops the copy of the first program's state that fork gave it
        std::string its = TempFolder();
        ssize_t n = ::write(fds[1], its.data(), its.size());
        ::_exit(n == static_cast<ssize_t>(its.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    char buf[4096];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A failed read gives -1, which is clamped to an empty string; the empty-string check below
    // then catches it.
    const std::string theirs(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));

    EXPECT_FALSE(theirs.empty());
    // While this process holds its session, the second program must get a different folder and
    // leave our file in place.
    EXPECT_NE(theirs, mine);
    EXPECT_TRUE(fs::exists(mine + "/fr        0    3"));
    // The second program ended without cleaning up: its empty folder goes at the next start, and
    // still not ours.
    ResetFolders();
    SetFolder(TFolder::Program, dir / "prog");
    const std::string next = TempFolder();
    EXPECT_FALSE(fs::exists(theirs));
    EXPECT_EQ(next, mine); // ours was let go with files in it: taken over, files kept
    EXPECT_TRUE(fs::exists(mine + "/fr        0    3"));
}

TEST(Folders, StaleTemporaryFoldersAreCleanedAndTheNewestWithFilesTakenOver) {
    ScratchDir dir;
    FolderEnv env;
    const fs::path root = dir / "t";
    SetFolder(TFolder::TempRoot, root.string());
    fs::create_directories(root);
    // Makes one session folder, optionally with its .lock file and with one file dated ageSeconds
    // back.
    auto session = [&](const std::string& name, bool lock, const char* file, int ageSeconds) {
        fs::create_directory(root / name);
        if (lock) test::WriteBytes((root / (name + ".lock")).string(), {});
        if (file) {
            test::WriteBytes((root / name / file).string(), {1});
            fs::last_write_time(root / name / file,
                                fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
        }
    };
    session("run-old", true, "sic0", 600);
    session("run-newer", true, "sic1", 60);
    session("run-empty", true, nullptr, 0);
    session("run-orphan", false, "x", 0); // no lock file: left over
    session("run-live", true, "scenes.tmp", 0);
    test::WriteBytes((root / "run-gone.lock").string(), {});
    test::WriteBytes((root / "user-file").string(), {7});

    // A running program holds the lock of "run-live".
    int live = ::open((root / "run-live.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

    // Of the unheld sessions with a lock and a file, run-newer (60 s) beats run-old (600 s) and is
    // taken over. run-old is removed with its lock, run-empty has no file, run-orphan has no lock
    // and run-gone.lock has no folder. user-file is kept.
    EXPECT_EQ(TempFolder(), (root / "run-newer").string());
    EXPECT_TRUE(fs::exists(root / "run-newer/sic1"));
    EXPECT_FALSE(fs::exists(root / "run-old"));
    EXPECT_FALSE(fs::exists(root / "run-old.lock"));
    EXPECT_FALSE(fs::exists(root / "run-empty"));
    EXPECT_FALSE(fs::exists(root / "run-orphan"));
    EXPECT_FALSE(fs::exists(root / "run-gone.lock"));
    EXPECT_TRUE(fs::exists(root / "run-live/scenes.tmp"));
    EXPECT_TRUE(fs::exists(root / "run-live.lock"));
    EXPECT_TRUE(fs::exists(root / "user-file"));
    ::close(live);
}

} // namespace
} // namespace corva
