// The external-player mode against a small fake MPRIS player on a private session bus.
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include <dbus/dbus.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "music/ExternalPlayer.h"
#include "tests/core/TestSupport.h"

// Declared so that posix_spawn can give the daemon this process's environment.
extern char** environ;

namespace corva {
namespace {

using namespace std::chrono_literals;

// A dbus-daemon of our own, so that the test never talks to the user's players.
class TPrivateBus {
public:
    // The socket is placed in the scratch folder. --nofork keeps the daemon in the spawned process
    // itself, so the pid that the destructor signals is the daemon's. The constructor waits up to
    // 200 times 10 ms for the socket file, and ok is set only if a process was spawned and the
    // socket appeared.
    explicit TPrivateBus(const std::filesystem::path& dir) {
        const std::string socket = (dir / "bus").string();
        address = "unix:path=" + socket;
        std::string exe = "/usr/bin/dbus-daemon", session = "--session", nofork = "--nofork",
                    addr = "--address=" + address;
        // Without the executable, pid_ stays 0 and ok stays false, which makes the test skip.
        if (::access(exe.c_str(), X_OK) != 0) return;
        char* argv[] = {exe.data(), session.data(), nofork.data(), addr.data(), nullptr};
        // Resetting pid_ to 0 on failure keeps the destructor from signalling or waiting on
        // anything.
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
        for (int i = 0; i < 200 && pid_ > 0 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(10ms);
        ok = pid_ > 0 && std::filesystem::exists(socket);
    }
    // waitpid reaps the terminated daemon, so no child is left behind.
    ~TPrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool ok = false;
    std::string address;

private:
    pid_t pid_ = 0;
};

// Answers the MPRIS calls the program makes and remembers them.
class TFakeMprisPlayer {
public:
    // Opens a private connection, registers it and claims the well-known player name. Only when it
    // becomes primary owner is ok set and the handler thread started. The thread waits at most 20
    // ms per read_write, so stop_ is seen soon after the destructor sets it.
    explicit TFakeMprisPlayer(const std::string& address) {
        DBusError err;
        dbus_error_init(&err);
        conn_ = dbus_connection_open_private(address.c_str(), &err);
        if (!conn_ || !dbus_bus_register(conn_, &err) ||
            dbus_bus_request_name(conn_, "org.mpris.MediaPlayer2.fakeplayer", 0, &err) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            dbus_error_free(&err);
            return;
        }
        ok = true;
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                dbus_connection_read_write(conn_, 20);
                while (DBusMessage* m = dbus_connection_pop_message(conn_)) {
                    Handle(m);
                    dbus_message_unref(m);
                }
            }
        });
    }
    // stop_ is set before the join, and the connection is closed only after the join, because the
    // thread uses conn_ until it exits.
    ~TFakeMprisPlayer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (conn_) {
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
        }
    }
    // Returns a copy taken under the lock, since the handler thread may still be appending.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Set by the test and read on the handler thread. Microseconds, as MPRIS positions are.
    std::atomic<int64_t> positionUs{0};
    bool ok = false;

private:
    // Every method call is answered. Only Get carries a body, and only for Position and Metadata;
    // any other property gets an empty reply. The recorded string is the member name followed by
    // its arguments: the URI for OpenUri, the track path and microseconds for SetPosition, the
    // property name for Get.
    void Handle(DBusMessage* m) {
        // Signals from the bus, such as name notices, are not method calls and get no reply.
        if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
        const std::string member = dbus_message_get_member(m);
        DBusMessage* reply = dbus_message_new_method_return(m);
        std::string call = member;
        if (member == "OpenUri") {
            const char* uri = nullptr;
            dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &uri, DBUS_TYPE_INVALID);
            call += std::string(" ") + (uri ? uri : "");
        } else if (member == "SetPosition") {
            const char* track = nullptr;
            dbus_int64_t us = 0;
            dbus_message_get_args(m, nullptr, DBUS_TYPE_OBJECT_PATH, &track, DBUS_TYPE_INT64, &us,
                                  DBUS_TYPE_INVALID);
            call += std::string(" ") + (track ? track : "") + " " + std::to_string(us);
        } else if (member == "Get") {
            const char *iface = nullptr, *prop = nullptr;
            dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop,
                                  DBUS_TYPE_INVALID);
            DBusMessageIter it, var;
            dbus_message_iter_init_append(reply, &it);
            // Position is a variant holding an int64 ("x").
            if (prop && std::string(prop) == "Position") {
                dbus_int64_t us = positionUs.load();
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "x", &var);
                dbus_message_iter_append_basic(&var, DBUS_TYPE_INT64, &us);
                dbus_message_iter_close_container(&it, &var);
            } else if (prop && std::string(prop) == "Metadata") {
                DBusMessageIter dict, entry, val;
                const char* key = "mpris:trackid";
                const char* track = "/org/corva/track/1";
                // The containers nest as variant, then array, then dict entry, then variant, and
                // are closed innermost first.
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "a{sv}", &var);
                dbus_message_iter_open_container(&var, DBUS_TYPE_ARRAY, "{sv}", &dict);
                dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
                dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
                dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "o", &val);
                dbus_message_iter_append_basic(&val, DBUS_TYPE_OBJECT_PATH, &track);
                dbus_message_iter_close_container(&entry, &val);
                dbus_message_iter_close_container(&dict, &entry);
                dbus_message_iter_close_container(&var, &dict);
                dbus_message_iter_close_container(&it, &var);
            }
            call += std::string(" ") + (prop ? prop : "");
        }
        {
            // The test thread may be reading calls_ through Calls() at the same time.
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        // The flush sends the reply at once instead of waiting for the next read_write.
        dbus_connection_send(conn_, reply, nullptr);
        dbus_connection_flush(conn_);
        dbus_message_unref(reply);
    }

    DBusConnection* conn_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Runs the whole remote-control sequence against the fake. Close must end in a Quit call to the
// player.
TEST(Mpris, RemoteControlOfAPlayer) {
    test::ScratchDir dir;
    TPrivateBus bus(dir.Path());
    if (!bus.ok) GTEST_SKIP() << "no dbus-daemon to run a private session bus";

    auto player = MakeMprisPlayer(bus.address);
    // The bus is up but no process owns a player name yet.
    EXPECT_FALSE(player->Find()); // nobody there yet
    EXPECT_NE(player->LastError().find("no MPRIS"), std::string::npos);

    TFakeMprisPlayer fake(bus.address);
    ASSERT_TRUE(fake.ok);
    ASSERT_TRUE(player->Find());
    EXPECT_EQ(player->Name(), "org.mpris.MediaPlayer2.fakeplayer");
    EXPECT_TRUE(player->ClearPlaylist());
    EXPECT_TRUE(player->OpenFile("/music/my song#1.wav"));
    EXPECT_TRUE(player->Play());
    fake.positionUs = 61234567;
    // 61234567 µs divided by 1000 is 61234 ms, with the remainder dropped.
    EXPECT_EQ(player->PositionMs(), 61234);
    EXPECT_TRUE(player->SeekMs(5000));
    EXPECT_TRUE(player->Stop());
    EXPECT_TRUE(player->Close());
    const auto calls = fake.Calls();
    // In the file URI the space becomes %20 and '#' becomes %23.
    EXPECT_TRUE(Contains(calls, "OpenUri file:///music/my%20song%231.wav"));
    EXPECT_TRUE(Contains(calls, "Play"));
    // The track path comes from the fake's Metadata reply, and 5000 ms is sent as 5000000 µs.
    EXPECT_TRUE(Contains(calls, "SetPosition /org/corva/track/1 5000000"));
    EXPECT_TRUE(Contains(calls, "Stop"));
    EXPECT_TRUE(Contains(calls, "Quit"));
}

// On an unreachable bus, Find and Play fail, PositionMs gives -1 and LastError is filled.
TEST(Mpris, NoBusIsAClearFailure) {
    auto player = MakeMprisPlayer("unix:path=/nonexistent/corva-bus");
    EXPECT_FALSE(player->Find());
    EXPECT_FALSE(player->Play());
    EXPECT_EQ(player->PositionMs(), -1);
    EXPECT_FALSE(player->LastError().empty());
}

} // namespace
} // namespace corva
