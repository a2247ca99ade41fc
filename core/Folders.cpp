/*
 * Resolves the program's folders and owns one temporary folder per process. Each path comes from
 * an override set by SetFolder, else an environment variable, else a default under the program
 * folder or an XDG folder. All of this state sits in one TState behind a mutex, and the helpers
 * taking a TState expect that mutex held. The temporary folder is a run- subfolder of the temp
 * root, paired with a .lock file beside it that the process holds with flock. On first use,
 * folders left by processes that have ended are either adopted or deleted.
 */
#include "core/Folders.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corva {
namespace fs = std::filesystem;
namespace {

// A session folder is named run-<pid>-<counter>-<attempt>, and its lock file is that name plus
// .lock, in the same root.
constexpr const char* kSessionPrefix = "run-";
constexpr const char* kLockSuffix = ".lock";

struct TState {
    std::mutex Lock;
    // One optional override per TFolder value, indexed by that value; an empty optional means no
    // override.
    std::array<std::optional<std::string>, 6> Overrides;
    std::string Session; // this process's temporary folder; empty until made
    // Descriptor holding the flock on the session's lock file; -1 when no session is held.
    int SessionLock = -1;
};

TState& State() {
    static TState state;
    return state;
}

std::string Env(const char* name) {
    // An unset variable and an empty one both give the empty string, and callers treat both as
    // unset.
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string StripSlashes(std::string p) {
    // Trailing slashes go, but a lone "/" stays: "/a/b//" gives "/a/b".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    return home.empty() ? std::string("/tmp") : StripSlashes(home);
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback below $HOME.
std::string XdgFolder(const char* var, const char* fallback) {
    std::string v = Env(var);
    // A relative value is ignored. Example: XDG_CONFIG_HOME unset with HOME=/home/u gives
    // /home/u/.config.
    if (!v.empty() && v[0] == '/') return StripSlashes(v);
    return HomeFolder() + fallback;
}

std::string ProgramFolderUnlocked(TState& st);

std::string PathUnlocked(TState& st, TFolder which) {
    // Overrides win over environment variables, which win over the defaults below.
    if (const auto& o = st.Overrides[static_cast<size_t>(which)]) return StripSlashes(*o);
    switch (which) {
    case TFolder::Config: {
        std::string dir = Env("CORVA_CONFIG_DIR");
        return !dir.empty() ? StripSlashes(dir) : XdgFolder("XDG_CONFIG_HOME", "/.config") + "/corva";
    }
    case TFolder::Program:
        return ProgramFolderUnlocked(st);
    case TFolder::TempRoot: {
        std::string dir = Env("CORVA_TEMP_DIR");
        // The temp root, like the release, fonts and plugin folders, defaults to a subfolder of
        // the program folder, so moving the program folder moves them too.
        return !dir.empty() ? StripSlashes(dir) : ProgramFolderUnlocked(st) + "/t_m_p_";
    }
    case TFolder::Release: {
        std::string dir = Env("CORVA_RELEASE_DIR");
        return !dir.empty() ? StripSlashes(dir) : ProgramFolderUnlocked(st) + "/release";
    }
    case TFolder::Fonts: {
        std::string dir = Env("CORVA_FONTS_DIR");
        return !dir.empty() ? StripSlashes(dir) : ProgramFolderUnlocked(st) + "/fonts";
    }
    case TFolder::Plugins: {
        std::string dir = Env("CORVA_PLUGIN_DIR");
        return !dir.empty() ? StripSlashes(dir) : ProgramFolderUnlocked(st) + "/plugins";
    }
    }
    return {};
}

std::string ProgramFolderUnlocked(TState& st) {
    if (const auto& o = st.Overrides[static_cast<size_t>(TFolder::Program)]) return StripSlashes(*o);
    std::string home = Env("CORVA_HOME");
    if (!home.empty()) return StripSlashes(home);
    // A build tree or a portable copy keeps its files beside the program; an installed program
    // (<prefix>/bin, writable when run as root) does not.
    std::string exe = ExecutableFolder();
    // Example: /usr/bin is skipped for its name even when writable, and the XDG data folder is
    // used instead.
    if (!exe.empty() && ::access(exe.c_str(), W_OK) == 0 && fs::path(exe).filename() != "bin") return exe;
    return XdgFolder("XDG_DATA_HOME", "/.local/share") + "/corva";
}

void LetGoOfSession(TState& st) {
    // Closing the descriptor releases the flock but leaves the folder on disk, where a later scan
    // treats it as stale.
    if (st.SessionLock >= 0) ::close(st.SessionLock);
    st.SessionLock = -1;
    st.Session.clear();
}

// Opens and locks a lock file; -1 when another running program holds it or it is gone.
int TryLock(const std::string& lockPath, bool create) {
    // With create, O_EXCL fails with EEXIST on an existing name, which AcquireSession checks;
    // LOCK_NB returns at once when another process holds the lock.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0), 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // The lock file may have been removed by the program that held it before us.
    struct stat st {};
    // A link count of 0 means the file was unlinked after it was opened; locking it would guard
    // nothing.
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Newest modification time of the files in a folder; none when it holds no file.
std::optional<fs::file_time_type> NewestFile(const fs::path& folder) {
    std::optional<fs::file_time_type> newest;
    std::error_code ec;
    // Any error ends the walk; only regular files count, so a folder holding only subfolders gives
    // none.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        auto t = it->last_write_time(ec);
        if (!ec && (!newest || t > *newest)) newest = t;
    }
    return newest;
}

void RemoveSession(const fs::path& folder, const fs::path& lockPath, int fd) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    ::unlink(lockPath.c_str()); // the lock goes last: a folder without one counts as left over
    if (fd >= 0) ::close(fd);
}

// Returns the cached session when there is one; otherwise it cleans the root, adopts a stale
// folder or makes a new one, and returns an empty string on failure.
std::string AcquireSession(TState& st) {
    if (!st.Session.empty()) return st.Session;
    const fs::path root = PathUnlocked(st, TFolder::TempRoot);
    if (!EnsureFolder(root.string())) return {};

    // Folders left by programs that no longer run: lock them, keep the newest with files.
    struct TStale {
        fs::path Folder, LockPath;
        int Fd;
        std::optional<fs::file_time_type> Newest;
    };
    std::vector<TStale> stale;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kSessionPrefix, 0) != 0 || !it->is_directory(ec)) continue;
        const fs::path lockPath = root / (name + kLockSuffix);
        struct stat ls {};
        // lstat, so a lock path that is a symbolic link still counts as present.
        if (::lstat(lockPath.c_str(), &ls) != 0) {
            // A lock file is made before its folder and removed after it: this folder is left over.
            std::error_code rec;
            fs::remove_all(it->path(), rec);
            continue;
        }
        int fd = TryLock(lockPath.string(), false);
        // Also skipped when the lock file vanished between lstat and open.
        if (fd < 0) continue; // a running program's folder
        stale.push_back({it->path(), lockPath, fd, NewestFile(it->path())});
    }
    // Lock files whose folder is gone (a program that ended between making the two).
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string suffix = kLockSuffix;
        if (name.rfind(kSessionPrefix, 0) != 0 || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::error_code fec;
        if (fs::exists(root / name.substr(0, name.size() - suffix.size()), fec)) continue;
        int fd = TryLock(it->path().string(), false);
        if (fd < 0) continue;
        ::unlink(it->path().c_str());
        ::close(fd);
    }
    TStale* adopt = nullptr;
    // Only folders holding files can be adopted. Example: stale folders with newest files at t1 <
    // t2 and an empty one: the t2 folder is adopted with its lock, and the other two are removed.
    for (auto& s : stale)
        if (s.Newest && (!adopt || *s.Newest > *adopt->Newest)) adopt = &s;
    for (auto& s : stale)
        if (&s != adopt) RemoveSession(s.Folder, s.LockPath, s.Fd);
    if (adopt) {
        st.SessionLock = adopt->Fd;
        st.Session = adopt->Folder.string();
        return st.Session;
    }

    // Shared across calls, so names stay distinct within this process even after a session is let
    // go of.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = std::string(kSessionPrefix) + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1)) + "-" + std::to_string(attempt);
        const fs::path lockPath = root / (name + kLockSuffix);
        int fd = TryLock(lockPath.string(), true);
        if (fd < 0) {
            // Only a taken name is retried; any other failure gives up.
            if (errno == EEXIST) continue;
            return {};
        }
        std::error_code mec;
        // The lock file exists before the folder, the order the stale scan relies on; an existing
        // folder is skipped, a real error gives up.
        if (!fs::create_directory(root / name, mec)) {
            ::unlink(lockPath.c_str());
            ::close(fd);
            if (mec) return {};
            continue;
        }
        st.SessionLock = fd;
        st.Session = (root / name).string();
        return st.Session;
    }
    return {};
}

} // namespace

void SetFolder(TFolder which, std::string path) {
    auto& st = State();
    std::lock_guard lock(st.Lock);
    // The temp root can derive from the program folder, so changing either lets go of the session;
    // its folder stays on disk.
    if (which == TFolder::Program || which == TFolder::TempRoot) LetGoOfSession(st);
    auto& slot = st.Overrides[static_cast<size_t>(which)];
    // An empty path removes the override and restores the environment or default.
    if (path.empty())
        slot.reset();
    else
        slot = std::move(path);
}

void ResetFolders() {
    auto& st = State();
    std::lock_guard lock(st.Lock);
    LetGoOfSession(st);
    for (auto& o : st.Overrides)
        o.reset();
}

std::string FolderPath(TFolder which) {
    auto& st = State();
    std::lock_guard lock(st.Lock);
    return PathUnlocked(st, which);
}

std::string ConfigFolder() {
    return FolderPath(TFolder::Config);
}
std::string ProgramFolder() {
    return FolderPath(TFolder::Program);
}
std::string ReleaseFolder() {
    return FolderPath(TFolder::Release);
}
std::string FontsFolder() {
    return FolderPath(TFolder::Fonts);
}
std::string PluginFolder() {
    return FolderPath(TFolder::Plugins);
}

std::string TempFolder() {
    auto& st = State();
    std::lock_guard lock(st.Lock);
    // Made on the first call; later calls return the same path until the session is let go of.
    return AcquireSession(st);
}

TResult PrepareFolders() {
    // The config folder is not made here; the first failure is returned.
    for (TFolder f : {TFolder::Program, TFolder::Release, TFolder::Fonts, TFolder::Plugins}) {
        TResult r = EnsureFolder(FolderPath(f));
        if (!r) return r;
    }
    if (TempFolder().empty())
        return TResult::Fail(FolderPath(TFolder::TempRoot), -1, "cannot make the temporary folder");
    return TResult::Success();
}

void RemoveTempFolder() {
    auto& st = State();
    std::lock_guard lock(st.Lock);
    if (st.Session.empty()) return;
    const fs::path folder = st.Session;
    // The lock path is rebuilt as folder plus .lock, which matches root / (name + ".lock") as made
    // in AcquireSession.
    RemoveSession(folder, folder.string() + kLockSuffix, st.SessionLock);
    st.SessionLock = -1;
    st.Session.clear();
}

std::string SettingsFilePath() {
    return ConfigFolder() + "/corva.ini";
}
std::string PardacFilePath() {
    return ProgramFolder() + "/pardac.ini";
}

namespace {
void AddFolder(std::vector<std::string>& list, const std::string& path) {
    std::error_code ec;
    // Missing paths, non-folders and paths that fs::equivalent finds the same as a listed one,
    // such as one reached through a link, are skipped.
    if (path.empty() || !fs::is_directory(path, ec)) return;
    for (const auto& p : list)
        if (fs::equivalent(p, path, ec)) return;
    list.push_back(path);
}

std::string IfFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) ? path.string() : std::string();
}
} // namespace

TBundledFolders BundledFoldersOf(const std::string& executableFolder) {
    // Three layouts: an installed prefix whose programs sit in bin, a build tree marked by
    // CMakeCache.txt, or nothing. Example: /usr/bin gives /usr/lib/corva/plugins and
    // /usr/share/corva/fonts.
    if (executableFolder.empty()) return {};
    const fs::path exe = StripSlashes(executableFolder);
    std::error_code ec;
    if (exe.filename() == "bin") {
        const fs::path prefix = exe.parent_path();
        return {IfFolder(prefix / "lib/corva/plugins"), IfFolder(prefix / "share/corva/fonts"),
                IfFolder(prefix / "share/corva/demo"), IfFolder(prefix / "share/icons/hicolor")};
    }
    // The programs are built at the top of the build tree, the generated data below it.
    if (fs::is_regular_file(exe / "CMakeCache.txt", ec))
        return {IfFolder(exe / "plugins"), IfFolder(exe / "fonts"), IfFolder(exe / "data"),
                IfFolder(exe / "icons/hicolor")};
    return {};
}

TBundledFolders BundledFolders() {
    return BundledFoldersOf(ExecutableFolder());
}

std::vector<std::string> DriverPluginFolders() {
    // The program folder comes first whether or not it exists; the others are added only when they
    // exist and are distinct.
    std::vector<std::string> list{ProgramFolder()};
    AddFolder(list, PluginFolder());
    AddFolder(list, BundledFolders().Plugins);
    return list;
}

std::vector<std::string> FontSearchFolders() {
    // The fonts folder comes first whether or not it exists; the bundled one is added only when
    // present and distinct.
    std::vector<std::string> list{FontsFolder()};
    AddFolder(list, BundledFolders().Fonts);
    return list;
}

std::string DefaultWinampFolder() {
    std::string base = Env("CORVA_PROGRAM_FILES");
    // CORVA_PROGRAM_FILES, or /opt when unset, with the fixed subfolder appended.
    return (base.empty() ? std::string("/opt") : StripSlashes(base)) + "/winamp";
}

std::string ExecutableFolder() {
    std::error_code ec;
    // Reads the /proc/self/exe link; an empty string when it cannot be read.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return exe.parent_path().string();
}

TResult EnsureFolder(const std::string& path) {
    if (path.empty()) return TResult::Fail(path, -1, "no folder given");
    std::error_code ec;
    // An existing folder succeeds at once. Otherwise the folder is made with its parents and
    // checked again, so an existing file at the path fails with "not a folder".
    if (fs::is_directory(path, ec)) return TResult::Success();
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path, ec))
        return TResult::Fail(path, -1,
                             "cannot make the folder: " + (ec ? ec.message() : std::string("not a folder")));
    return TResult::Success();
}

} // namespace corva
