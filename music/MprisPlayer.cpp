// Remote control of a music player through MPRIS (org.mpris.MediaPlayer2) on the D-Bus session bus.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "music/ExternalPlayer.h"

#ifdef CORVA_HAVE_DBUS
#include <dbus/dbus.h>
#endif

// The player started by Start inherits this process's environment, including the bus address.
extern char** environ;

namespace corva {

#ifdef CORVA_HAVE_DBUS

namespace {

// FindLocked takes the first bus name that starts with this prefix as the player.
constexpr const char* Prefix = "org.mpris.MediaPlayer2.";
constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* RootIface = "org.mpris.MediaPlayer2";
constexpr const char* PlayerIface = "org.mpris.MediaPlayer2.Player";
// Each blocking call to the bus waits at most one second for an answer.
constexpr int TimeoutMs = 1000;

// "file://" with the path's bytes percent-encoded where a URI needs it.
std::string FileUri(const std::string& file) {
    // When the path cannot be made absolute, the name is used as it was given.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(file), ec);
    const std::string path = ec ? file : p.string();
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Owns one reference to a message and drops it on destruction; a null message is allowed, which
// makes failed allocations easy to test.
struct TMessage {
    DBusMessage* m = nullptr;
    explicit TMessage(DBusMessage* msg) : m(msg) {}
    ~TMessage() {
        if (m) dbus_message_unref(m);
    }
    TMessage(const TMessage&) = delete;
    TMessage& operator=(const TMessage&) = delete;
};

// Every public method takes mutex_ and then calls *Locked helpers, which assume it is held. conn_
// is opened lazily, and name_ caches the player found.
class TMprisPlayer final : public IExternalPlayer {
public:
    explicit TMprisPlayer(std::string address) : address_(std::move(address)) {}
    ~TMprisPlayer() override {
        if (conn_) {
            // The connection is private, so it must be closed before its last reference is
            // dropped.
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
        }
    }

    bool Find() override {
        std::lock_guard lock(mutex_);
        return FindLocked();
    }

    bool Start(const std::string& program) override {
        std::lock_guard lock(mutex_);
        std::string exe = program;
        std::error_code ec;
        // For a folder, the first executable among the known player names is used.
        if (std::filesystem::is_directory(program, ec)) {
            exe.clear();
            for (const char* known : {"audacious", "vlc", "clementine", "strawberry", "rhythmbox", "mpv"}) {
                const auto candidate = std::filesystem::path(program) / known;
                if (::access(candidate.c_str(), X_OK) == 0) {
                    exe = candidate.string();
                    break;
                }
            }
        }
        // This also catches an executable path that is not executable and a folder with no known
        // player.
        if (exe.empty() || ::access(exe.c_str(), X_OK) != 0) {
            error_ = program + ": no music player program there";
            return false;
        }
        // argv holds only the program's path as argv[0], so the player starts without arguments.
        char* argv[] = {exe.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) {
            error_ = exe + ": could not be started";
            return false;
        }
        // The pid is kept so that Close can collect the process.
        started_ = pid;
        // A player needs a moment to appear on the bus.
        for (int i = 0; i < 50 && !FindLocked(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    }

    bool Close() override {
        std::lock_guard lock(mutex_);
        const bool ok = CallLocked(RootIface, "Quit");
        if (started_ > 0) {
            int status = 0;
            ::waitpid(started_, &status, WNOHANG);
            started_ = 0;
        }
        return ok;
    }

    // MPRIS has no playlist to clear in general: opening a file replaces what plays.
    bool ClearPlaylist() override {
        std::lock_guard lock(mutex_);
        // Only makes sure a player is known and reachable.
        return ReadyLocked();
    }

    bool OpenFile(const std::string& file) override {
        std::lock_guard lock(mutex_);
        const std::string uri = FileUri(file);
        const char* arg = uri.c_str();
        return CallLocked(PlayerIface, "OpenUri", DBUS_TYPE_STRING, &arg);
    }

    bool Play() override {
        std::lock_guard lock(mutex_);
        return CallLocked(PlayerIface, "Play");
    }

    bool Stop() override {
        std::lock_guard lock(mutex_);
        return CallLocked(PlayerIface, "Stop");
    }

    int64_t PositionMs() override {
        std::lock_guard lock(mutex_);
        int64_t us = 0;
        // MPRIS positions are microseconds: 12,345,678 µs gives 12345 ms, and a negative position
        // gives 0.
        if (!GetInt64Locked("Position", us)) return -1;
        return us < 0 ? 0 : us / 1000;
    }

    bool SeekMs(int64_t ms) override {
        std::lock_guard lock(mutex_);
        // Milliseconds become microseconds, with a negative target clamped to 0.
        const dbus_int64_t target = std::max<int64_t>(ms, 0) * 1000;
        std::string track;
        // SetPosition needs the current track's object path; if the id is missing or the call
        // fails, a relative Seek follows.
        if (TrackIdLocked(track)) {
            const char* path = track.c_str();
            if (CallLocked(PlayerIface, "SetPosition", DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INT64,
                           &target))
                return true;
        }
        // Without a track id the player can still move by an offset.
        int64_t now = 0;
        if (!GetInt64Locked("Position", now)) return false;
        // Seek is relative: a target of 30,000,000 µs with the player at 10,000,000 µs gives an
        // offset of 20,000,000 µs.
        const dbus_int64_t offset = target - now;
        return CallLocked(PlayerIface, "Seek", DBUS_TYPE_INT64, &offset);
    }

    std::string Name() const override {
        std::lock_guard lock(mutex_);
        // Before any player has been found, a generic name is used for messages.
        return name_.empty() ? std::string("the external music player") : name_;
    }
    std::string LastError() const override {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    bool ConnectLocked() {
        // An existing connection is reused while it is up; a lost one is dropped and a new one is
        // opened.
        if (conn_ && dbus_connection_get_is_connected(conn_)) return true;
        if (conn_) {
            dbus_connection_unref(conn_);
            conn_ = nullptr;
        }
        DBusError err;
        dbus_error_init(&err);
        if (address_.empty()) {
            // Without an explicit address or the session bus variable, the call fails at once.
            if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
                error_ = "no D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
                return false;
            }
            conn_ = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
        } else {
            conn_ = dbus_connection_open_private(address_.c_str(), &err);
            // A connection opened by address must say Hello to the bus before it can call other
            // names; failure discards it.
            if (conn_ && !dbus_bus_register(conn_, &err)) {
                dbus_connection_close(conn_);
                dbus_connection_unref(conn_);
                conn_ = nullptr;
            }
        }
        if (!conn_) {
            // err.message may be unset when the call failed without filling the error.
            error_ = std::string("D-Bus session bus: ") + (err.message ? err.message : "not reachable");
            dbus_error_free(&err);
            return false;
        }
        // Keeps libdbus from ending the whole program when the bus goes away.
        dbus_connection_set_exit_on_disconnect(conn_, false);
        return true;
    }

    bool FindLocked() {
        if (!ConnectLocked()) return false;
        // Asks the bus daemon for every name currently on the bus.
        TMessage call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "ListNames"));
        TMessage reply(SendLocked(call.m));
        if (!reply.m) return false;
        DBusMessageIter it, arr;
        if (!dbus_message_iter_init(reply.m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) {
            error_ = "the bus gave no list of names";
            return false;
        }
        dbus_message_iter_recurse(&it, &arr);
        std::string found;
        // The first matching name in the bus's list wins when several players run.
        while (dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRING) {
            const char* n = nullptr;
            dbus_message_iter_get_basic(&arr, &n);
            if (n && std::string(n).rfind(Prefix, 0) == 0) {
                found = n;
                break;
            }
            dbus_message_iter_next(&arr);
        }
        if (found.empty()) {
            error_ = "no MPRIS music player on the session bus";
            return false;
        }
        // name_ changes only on success, so a failed search leaves the old name.
        name_ = found;
        return true;
    }

    bool ReadyLocked() {
        // A known name on a live connection is trusted without asking the bus again.
        if (!name_.empty() && conn_ && dbus_connection_get_is_connected(conn_)) return true;
        return FindLocked();
    }

    // The caller owns the returned reply; a null call means the message could not be allocated.
    DBusMessage* SendLocked(DBusMessage* call) {
        if (!call) {
            error_ = "out of memory";
            return nullptr;
        }
        DBusError err;
        dbus_error_init(&err);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(conn_, call, TimeoutMs, &err);
        if (!reply) {
            error_ = err.message ? err.message : "no answer";
            dbus_error_free(&err);
        }
        return reply;
    }

    // args come as pairs of a D-Bus type code and a pointer to the value, and the list is closed
    // here with DBUS_TYPE_INVALID. Only whether a reply came back counts; its content is not read.
    template <typename... Args> bool CallLocked(const char* iface, const char* method, Args... args) {
        if (!ReadyLocked()) return false;
        TMessage call(dbus_message_new_method_call(name_.c_str(), ObjectPath, iface, method));
        if (!call.m) return false;
        if constexpr (sizeof...(Args) > 0) {
            if (!dbus_message_append_args(call.m, args..., DBUS_TYPE_INVALID)) return false;
        }
        TMessage reply(SendLocked(call.m));
        if (!reply.m) {
            // The player may have gone; look for it again next time.
            name_.clear();
            return false;
        }
        return true;
    }

    // Reads a property of the player interface into iter (a variant's content).
    DBusMessage* GetPropertyLocked(const char* property, DBusMessageIter& value) {
        // Returns the reply, which the caller must release; value iterates inside it and is valid
        // only while the reply lives.
        if (!ReadyLocked()) return nullptr;
        TMessage call(dbus_message_new_method_call(name_.c_str(), ObjectPath,
                                                   "org.freedesktop.DBus.Properties", "Get"));
        // Properties.Get takes the interface name and then the property name, both as strings.
        const char* iface = PlayerIface;
        if (!call.m || !dbus_message_append_args(call.m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING,
                                                 &property, DBUS_TYPE_INVALID))
            return nullptr;
        DBusMessage* reply = SendLocked(call.m);
        if (!reply) return nullptr;
        DBusMessageIter it;
        if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) {
            error_ = std::string("the player's ") + property + " is not a value";
            dbus_message_unref(reply);
            return nullptr;
        }
        // value is set to the variant's content, so callers read the typed value directly.
        dbus_message_iter_recurse(&it, &value);
        return reply;
    }

    bool GetInt64Locked(const char* property, int64_t& out) {
        DBusMessageIter v;
        // TMessage releases the reply once the number has been copied out.
        TMessage reply(GetPropertyLocked(property, v));
        if (!reply.m) return false;
        if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_INT64) {
            error_ = std::string("the player's ") + property + " is not a 64-bit number";
            return false;
        }
        dbus_int64_t x = 0;
        dbus_message_iter_get_basic(&v, &x);
        out = x;
        return true;
    }

    bool TrackIdLocked(std::string& track) {
        DBusMessageIter v;
        TMessage reply(GetPropertyLocked("Metadata", v));
        // Metadata is a dictionary from strings to variants, walked one entry at a time.
        if (!reply.m || dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_ARRAY) return false;
        DBusMessageIter dict;
        dbus_message_iter_recurse(&v, &dict);
        while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter entry, val;
            dbus_message_iter_recurse(&dict, &entry);
            const char* key = nullptr;
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
                dbus_message_iter_get_basic(&entry, &key);
                dbus_message_iter_next(&entry);
                if (key && std::string(key) == "mpris:trackid" &&
                    dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
                    dbus_message_iter_recurse(&entry, &val);
                    const int t = dbus_message_iter_get_arg_type(&val);
                    // A string id is accepted too, but only if it is a valid object path, because
                    // SetPosition sends it as one.
                    if (t == DBUS_TYPE_OBJECT_PATH || t == DBUS_TYPE_STRING) {
                        const char* id = nullptr;
                        dbus_message_iter_get_basic(&val, &id);
                        if (id && dbus_validate_path(id, nullptr)) {
                            track = id;
                            return true;
                        }
                    }
                }
            }
            dbus_message_iter_next(&dict);
        }
        return false;
    }

    // Empty means the session bus named by DBUS_SESSION_BUS_ADDRESS.
    std::string address_;
    mutable std::mutex mutex_;
    DBusConnection* conn_ = nullptr;
    std::string name_;
    std::string error_;
    // Pid of a player started by Start; 0 when none was started here.
    pid_t started_ = 0;
};

} // namespace

std::unique_ptr<IExternalPlayer> MakeMprisPlayer(const std::string& busAddress) {
    // The connection is not opened here but on the first call that needs it.
    return std::make_unique<TMprisPlayer>(busAddress);
}

#else

namespace {

// Used when built without D-Bus: every call fails and PositionMs gives -1, so songs stay in the
// program's own devices.
class TNoExternalPlayer final : public IExternalPlayer {
public:
    bool Find() override { return false; }
    bool Start(const std::string&) override { return false; }
    bool Close() override { return false; }
    bool ClearPlaylist() override { return false; }
    bool OpenFile(const std::string&) override { return false; }
    bool Play() override { return false; }
    bool Stop() override { return false; }
    int64_t PositionMs() override { return -1; }
    bool SeekMs(int64_t) override { return false; }
    std::string Name() const override { return "the external music player"; }
    std::string LastError() const override { return "built without D-Bus"; }
};

} // namespace

std::unique_ptr<IExternalPlayer> MakeMprisPlayer(const std::string&) {
    return std::make_unique<TNoExternalPlayer>();
}

#endif

} // namespace corva
