// render and play: what the laser would show, to a framelist file or in real time to a plug-in.
//
// A show file plays with the framelists it names; a framelist given instead plays as a show of one
// scene that steps through its frames at --frame-rate frames per second.
#if defined(HAVE_CORVA_PLAYBACK)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/Command.h"
#include "cli/Framelists.h"
#include "cli/ParallelPlay.h"
#include "core/Folders.h"
#include "core/FrameSource.h"
#include "core/FramelistStream.h"
#include "core/Settings.h"
#include "output/devices/ParallelPort.h"
#include "output/playback/PlayEngine.h"
#include "output/playback/Render.h"
#include "show/ShowFile.h"
#include "app/ShowLoader.h"

namespace corva::cli {


namespace {

// A framelist's missing sources are told on stderr, as the show is loaded.
TResult LoadForOutput(const std::string& file, double rate, TLoadedShow& show) {
    TResult r = corva::LoadShowOrFramelist(file, rate, show);
    for (const auto& name : show.Missing) std::cerr << "corva-cli: framelist not found: " << name << "\n";
    return r;
}

bool ParseNumber(const std::string& text, double& out) {
    try {
        size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

struct TOptions {
    std::vector<std::string> Files;
    double From = 0, To = -1, Seconds = -1, FrameRate = 25;
    int32_t ScanSpeed = 0, Channel = 0;
    std::string Device, Plugins;
    TPortDevices Ports;
};

// Parses "--name value" options; returns a message when something is wrong.
std::string ParseOptions(const Args& args, TOptions& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.rfind("--", 0) == 0) {
            if (i + 1 >= args.size()) return a + " needs a value";
            const std::string& v = args[++i];
            double d = 0;
            const bool number = ParseNumber(v, d);
            if (a == "--device")
                o.Device = v;
            else if (a == "--plugins")
                o.Plugins = v;
            else if (a == "--parport" || a == "--parport2")
                o.Ports[a == "--parport" ? 0 : 1] = v;
            else if (!number)
                return a + ": not a number: " + v;
            else if (a == "--from")
                o.From = d;
            else if (a == "--to")
                o.To = d;
            else if (a == "--seconds")
                o.Seconds = d;
            else if (a == "--frame-rate")
                o.FrameRate = d;
            else if (a == "--scan-speed")
                o.ScanSpeed = int32_t(std::clamp(d, 0.0, 1e6));
            else if (a == "--channel")
                o.Channel = int32_t(std::clamp(d, -1.0, 1e6));
            else
                return "unknown option " + a;
        } else {
            o.Files.push_back(a);
        }
    }
    if (!(o.FrameRate > 0) || o.FrameRate > 1000) return "--frame-rate must lie in 0..1000";
    if (o.ScanSpeed != 0 && (o.ScanSpeed < 1000 || o.ScanSpeed > 150000))
        return "--scan-speed must lie in 1000..150000";
    if (o.From < 0 || (o.To >= 0 && o.To < o.From)) return "--from and --to give no range";
    return {};
}

int Render(const Args& args) {
    TOptions o;
    if (std::string m = ParseOptions(args, o); !m.empty()) return UsageError("render: " + m);
    if (o.Files.size() != 2) return UsageError("render: give SHOW and OUT");
    TLoadedShow show;
    if (TResult r = LoadForOutput(o.Files[0], o.FrameRate, show); !r) return Failure(r.Describe());
    TRecordOptions ro;
    ro.From = o.From * 100;
    ro.To = o.To >= 0 ? o.To * 100 : show.Length;
    ro.ScanSpeed = o.ScanSpeed ? o.ScanSpeed : Settings().scanspeed.load();
    ro.NoReturn = Settings().noreturn;
    ro.UseCorrection = Settings().useUGCOnExport;
    if (TFramelistStream::Streams(o.Files[1])) {
        // Frames go to the file as they are recorded, so an hour-long show needs no more memory
        // than a minute's; the recording keeps every colour.
        struct TFileSink : IRecordSink {
            TFramelistStream Out;
            TResult Put(const TFrameObj& frame) override { return Out.Put(frame); }
        } sink;
        TAnim defaults;
        if (TResult r = sink.Out.Open(o.Files[1], defaults.IldaFormat, true); !r) return Failure(r.Describe());
        if (TResult r = RecordOutput(show.Timeline, ro, sink); !r) return Failure(r.Describe());
        if (TResult r = sink.Out.Commit(); !r) return Failure(r.Describe());
        std::cout << "rendered " << sink.Out.Frames() << " frames to " << o.Files[1] << "\n";
        return 0;
    }
    TAnim out;
    if (TResult r = RecordOutput(show.Timeline, ro, out); !r) return Failure(r.Describe());
    out.HasColorTable = true; // the recording keeps every colour
    TWriteOptions wo;
    wo.TrueColor = true;
    if (TResult r = SaveFramelist(out, o.Files[1], wo); !r) return Failure(r.Describe());
    std::cout << "rendered " << out.GetFrameCount() << " frames to " << o.Files[1] << "\n";
    return 0;
}

// The outputs of a playback: the standard device and every physical projector.
struct TOutput {
    TLaserDevice* Device;
    int32_t Channel;
};
std::vector<TOutput> Outputs(TLaserDevices& devices) {
    std::vector<TOutput> outputs;
    if (TLaserDevice* d = devices.CurrentDevice()) outputs.push_back({d, std::max(devices.CurrentChannel(), 0)});
    for (const auto& p : devices.PhysicalDevices)
        if (p->Device && !(p->Device == devices.CurrentDevice() && p->Channel == devices.CurrentChannel()))
            outputs.push_back({p->Device, p->Channel});
    return outputs;
}

// Points that reached an output's device: what the plug-in says reached its DAC, or, from a
// plug-in that does not tell, what was handed over to it.
int64_t PointsReached(TOutput o) {
    TKVChannelCounts sent{};
    if (o.Device->ChannelCounts(o.Channel, sent)) return int64_t(sent.Points);
    return o.Device->PointsHandedOver(o.Channel);
}

// The rate that reached each output, measured over the steady part of the playback: the first
// half second (connecting, filling a DAC's buffer) is left out when the run is long enough, so a
// buffer's worth of points sent ahead does not hide a DAC that plays slower than asked. The counts
// are sampled every few milliseconds and the rate is their least-squares slope, so that a plug-in
// that counts whole packets is measured as finely as one that counts points.
class TReachedRate {
public:
    explicit TReachedRate(std::vector<TOutput> outputs)
        : outputs_(std::move(outputs)), at_(outputs_.size()) {}
    // Called while playing; seconds since playback started.
    void Sample(double seconds) {
        for (size_t i = 0; i < outputs_.size(); ++i) {
            const auto points = double(PointsReached(outputs_[i]));
            if (points <= 0) continue;
            at_[i].All.Add(seconds, points);
            if (seconds >= SettleSeconds) at_[i].Settled.Add(seconds, points);
        }
    }
    // Called once, just before playback stops: the last sample and the rate each DAC says it plays.
    void End(double seconds) {
        end_ = seconds;
        Sample(seconds);
        for (size_t i = 0; i < outputs_.size(); ++i) {
            at_[i].EndPoints = PointsReached(outputs_[i]);
            TKVChannelStatus st{};
            if (outputs_[i].Device->ChannelStatus(outputs_[i].Channel, st)) at_[i].Plays = st.Rate;
        }
    }
    // Points per second that reached output i; judged is false when the run was too short to say.
    double Achieved(size_t i, bool* judged = nullptr) const {
        const TMark& m = at_[i];
        const TFit& fit = m.Settled.Span() >= MinWindowSeconds ? m.Settled : m.All;
        if (judged) *judged = fit.Span() >= MinWindowSeconds;
        if (fit.Span() >= MinWindowSeconds / 4) return fit.Slope();
        return end_ > 0 ? double(m.EndPoints) / end_ : 0;
    }
    // The rate the DAC says it plays at (0: it does not say, or it does not play).
    int32_t Plays(size_t i) const { return at_[i].Plays; }
    const std::vector<TOutput>& List() const { return outputs_; }

private:
    static constexpr double SettleSeconds = 0.5, MinWindowSeconds = 1.0;
    // Running sums of a straight-line fit of points over seconds.
    struct TFit {
        double N = 0, T = 0, P = 0, TT = 0, TP = 0, First = -1, Last = -1, P0 = 0;
        void Add(double t, double p) {
            if (First < 0) First = t, P0 = p;
            Last = t;
            // From the first sample on, so that an hour's sums keep their precision.
            t -= First, p -= P0;
            N += 1, T += t, P += p, TT += t * t, TP += t * p;
        }
        double Span() const { return First < 0 ? 0 : Last - First; }
        double Slope() const {
            const double d = N * TT - T * T;
            return d > 0 ? (N * TP - T * P) / d : 0;
        }
    };
    struct TMark {
        TFit All, Settled;
        int64_t EndPoints = 0;
        int32_t Plays = 0;
    };
    std::vector<TOutput> outputs_;
    std::vector<TMark> at_;
    double end_ = 0;
};

// An output that plays more than this much slower than asked is named and fails the run.
constexpr double AllowedShortfall = 0.01;

// One line per output: what the device layer handed over, what the plug-in says reached its DAC
// when it tells, and the rate that reached it. False when an output took nothing, which is said on
// stderr: a dark projector is not a success. slow is set when an output played slower than asked.
bool ReportOutputs(const TReachedRate& reached, int32_t asked, bool& slow) {
    bool tookAll = true;
    slow = false;
    for (size_t i = 0; i < reached.List().size(); ++i) {
        const TOutput& o = reached.List()[i];
        const int64_t frames = o.Device->FramesHandedOver(o.Channel);
        const int64_t points = o.Device->PointsHandedOver(o.Channel);
        std::printf("\"%s\" channel %d: handed over %lld frames, %lld points", o.Device->Name().c_str(),
                    int(o.Channel), (long long)frames, (long long)points);
        bool took = points > 0;
        TKVChannelCounts sent{};
        if (o.Device->ChannelCounts(o.Channel, sent)) {
            std::printf("; sent to the DAC: %llu frames, %llu points, %llu refused",
                        (unsigned long long)sent.Frames, (unsigned long long)sent.Points,
                        (unsigned long long)sent.Refused);
            took = sent.Points > 0;
        }
        bool judged = false;
        const double achieved = reached.Achieved(i, &judged);
        std::printf("; achieved %.0f points per second\n", achieved);
        if (!took) {
            std::fprintf(stderr, "corva-cli: play: \"%s\" channel %d took nothing: %s\n",
                         o.Device->Name().c_str(), int(o.Channel),
                         points > 0 ? "the plug-in sent no point to its DAC (is the DAC there?)"
                                    : "no point was handed over");
            tookAll = false;
            continue;
        }
        // Slower than asked: the DAC was set to a lower rate (its limit), or fewer points reached
        // it than the rate asks for.
        const int32_t plays = reached.Plays(i);
        const double floor = asked * (1 - AllowedShortfall);
        // A run shorter than a second is too short to judge by the points that arrived.
        const double got = plays > 0 ? (judged ? std::min(achieved, double(plays)) : double(plays)) : achieved;
        if (asked > 0 && (judged || plays > 0) && got < floor) {
            slow = true;
            std::printf("slower than asked: \"%s\" channel %d plays %.0f of %d points per second (%.3f)%s\n",
                        o.Device->Name().c_str(), int(o.Channel), got, asked, got / asked,
                        plays > 0 && plays < floor ? ": the DAC was set to a lower rate (its limit)" : "");
            std::fprintf(stderr,
                         "corva-cli: play: \"%s\" channel %d played %.0f of the %d points per second asked\n",
                         o.Device->Name().c_str(), int(o.Channel), got, asked);
        }
    }
    return tookAll;
}

// The physical projectors the show's logical projectors play on. One whose plug-in or DAC is not
// there is said on stderr and left out; the others play. False when one was left out.
bool OpenProjectors(TTimeline& timeline, TLaserDevices& devices) {
    bool all = true;
    for (const auto& projector : timeline.Projectors)
        for (const TDeviceEntry& entry : projector->Devices) {
            if (entry.IsStandard()) continue;
            devices.WaitForScan(DiscoveryWaitMs, entry.Driver);
            TLaserDevice* device = devices.Find(entry.Driver);
            const std::string who = "projector \"" + projector->Name + "\": \"" + entry.Driver + "\" channel " +
                                    std::to_string(entry.Channel);
            all = all && device && device->ValidChannel(entry.Channel);
            if (!device)
                std::cerr << "corva-cli: play: " << who << ": no such device is loaded; the other outputs play\n";
            else if (!device->ValidChannel(entry.Channel))
                std::cerr << "corva-cli: play: " << who << ": the device has no such channel (is the DAC "
                          << "switched on and connected?); the other outputs play\n";
            else
                devices.FindPhysicalDevice(entry.Driver, entry.Channel, true);
        }
    return all;
}

// Exit status of a run in which an output played more than 1 % slower than asked.
constexpr int SlowOutputExit = 3;

std::atomic<int> stopSignal{0};
extern "C" void OnStopSignal(int sig) {
    stopSignal = sig;
}

int Play(const Args& args) {
    TOptions o;
    if (std::string m = ParseOptions(args, o); !m.empty()) return UsageError("play: " + m);
    if (o.Files.size() != 1) return UsageError("play: give one SHOW or FRAMELIST");
    const bool ports = !o.Ports[0].empty() || !o.Ports[1].empty();
    if (o.Device.empty() && !ports) return UsageError("play: give --device NAME or --parport DEVICE");
    // From here on a stop request ends playback in order, with the output blanked and halted.
    stopSignal = 0;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    TLoadedShow show;
    if (TResult r = LoadForOutput(o.Files[0], o.FrameRate, show); !r) return Failure(r.Describe());

    TLaserDevices devices;
    std::vector<std::string> folders;
    if (!o.Plugins.empty()) folders.push_back(o.Plugins);
    for (const auto& f : DriverPluginFolders())
        folders.push_back(f);
    // Without a device the parallel ports are the only output: no plug-in is loaded. Otherwise
    // only the plug-ins this show plays to are asked for their devices: a plug-in that looks for
    // network DACs takes a second or two, and output elsewhere need not wait for it.
    if (!o.Device.empty()) {
        devices.DacSettings = DacSettingsFromFile();
        devices.LoadDrivers(folders);
        devices.WaitForScan(DiscoveryWaitMs, o.Device);
    }
    const int32_t index = o.Device.empty() ? -1 : devices.IndexOf(o.Device);
    if (index < 0 && !o.Device.empty()) return Failure("play: no device named \"" + o.Device + "\"");
    if (index >= 0 && !devices.Devices[size_t(index)].Device->ValidChannel(o.Channel))
        return Failure("play: the device has no channel " + std::to_string(o.Channel));
    if (index >= 0) devices.SelectDevice(index, o.Channel);
    if (index >= 0 && devices.CurrentDevice() == nullptr)
        return Failure("play: the device could not be opened");
    const bool allProjectors = index < 0 || OpenProjectors(show.Timeline, devices);
    TParallelOutput& port = ParallelOutput();
    if (ports)
        if (std::string problem = StartPorts(o.Ports, port); !problem.empty())
            return Failure("play: " + problem);
    const int32_t speed = o.ScanSpeed ? o.ScanSpeed : Settings().scanspeed.load();
    Settings().scanspeed = speed;

    auto engine = std::make_unique<TPlayEngine>();
    engine->Timeline = &show.Timeline;
    engine->Devices = &devices;
    if (ports) engine->Pipeline.Parallel = &port;
    engine->Mode = PlayShow;
    engine->T0 = 0;
    engine->TEnd = show.Length;
    // With a time limit the show loops until it is reached.
    engine->Endless = o.Seconds > 0;
    engine->Log = [](const std::string& line) { std::cerr << "corva-cli: " << line << "\n"; };

    TReachedRate reached(Outputs(devices));
    const auto begin = std::chrono::steady_clock::now();
    auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    if (!stopSignal) engine->StartThread();
    const double limit = o.Seconds > 0 ? o.Seconds : 1e12;
    while (!stopSignal && engine->ThreadPlaying()) {
        if (since() >= limit) break;
        reached.Sample(since());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reached.End(since());
    engine->StopThread();
    const double elapsed = since();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    bool slow = false;
    bool tookAll = ReportOutputs(reached, speed, slow);
    if (ports) tookAll = StopAndReportPorts(o.Ports, port) && tookAll;
    devices.SelectDevice(-1, -1);
    // What reached the standard output's device, not what the engine emitted; with the parallel
    // ports alone, what the engine emitted is what they were written.
    const double emitted = elapsed > 0 ? double(engine->PointsSent()) / elapsed : 0;
    const double rate = reached.List().empty() ? emitted : reached.Achieved(0);
    std::printf("achieved point rate: %.0f points per second (%s; the engine emitted %.0f; "
                "scan speed %d, %lld cycles, %.2f s)\n",
                rate, reached.List().empty() ? "written to the parallel ports" : "reached the device", emitted, speed,
                (long long)engine->Cycles(), elapsed);
    // A real-time output: how well its point feeder held the scan speed.
    if (const TPointFeeder* feeder = engine->Feeder()) {
        const TFeederStats st = feeder->Stats();
        std::printf("real-time output: achieved rate %.0f points per second (%.4f of the scan speed %d)\n",
                    st.AchievedRate(), st.AchievedRate() / speed, speed);
        std::printf("real-time output: %lld underruns, longest gap %.0f us (after an underrun %.0f us)\n",
                    (long long)st.Underruns, st.Microseconds(st.LongestGap), st.Microseconds(st.LongestDryGap));
        std::printf("real-time output: %lld host stalls (longest %.0f us, %lld point ticks skipped), "
                    "lateness p99 %.0f us\n",
                    (long long)st.HostStalls, st.Microseconds(st.LongestHostStall), (long long)st.SkippedTicks,
                    st.LatenessPercentile(0.99));
    }
    if (stopSignal) std::printf("stopped by signal %d\n", int(stopSignal));
    if (!tookAll || !allProjectors) return 1;
    return slow ? SlowOutputExit : 0;
}

Register renderCommand(
    {"render",
     "render SHOW OUT [--from SECONDS] [--to SECONDS] [--scan-speed PPS] [--frame-rate FPS]",
     "what the laser would show, recorded to a framelist (a framelist plays at --frame-rate)",
     Render,
     {{"--from SECONDS", "start of the recording in the show (default 0)"},
      {"--to SECONDS", "end of the recording (default: the end of the show)"},
      {"--scan-speed PPS", "points per second of the simulated laser, 1000..150000 (default: the setting)"},
      {"--frame-rate FPS", "frames per second when a framelist is given as the show (default 25)"}},
     {{"corva-cli render /usr/share/corva/demo/demo.shw demo.ild",
       "the whole demo show as a true-colour ILDA "
       "file"},
      {"corva-cli render show.shw part.flc --from 10 --to 20", "ten seconds of a show"}}});
Register
    playCommand({"play",
                 "play SHOW|FRAMELIST --device NAME|--parport DEVICE [--parport2 DEVICE] [--channel N] "
                 "[--seconds S] [--scan-speed PPS] [--frame-rate FPS] [--plugins DIR]",
                 "real-time playback to a driver plug-in device or to DACs on the parallel ports; prints "
                 "what each output took and the point rate that reached its device, and fails when an output "
                 "took nothing or played slower than asked",
                 Play,
                 {{"--device NAME", "the device by the name \"corva-cli devices\" shows (required unless a "
                                    "parallel port is given, which is then the only output); only the plug-ins played to look "
                                    "for their devices, DAC plug-ins with the DAC settings of corva.ini"},
                  {"--parport DEVICE", "port 1's DAC board on the parallel-port DEVICE (e.g. "
                                       "/dev/parport0), with the DAC configuration file that corva.ini "
                                       "names for port 1 (Settings, \"pardacconfigfile0\"); it gets the "
                                       "real-time points (with a --device that takes whole frames, only "
                                       "the rest position); with CORVA_PARPORT_TRACE set, DEVICE may be "
                                       "absent"},
                  {"--parport2 DEVICE", "port 2's DAC board, configured by \"pardacconfigfile1\""},
                  {"--channel N", "the device's channel (default 0)"},
                  {"--seconds S", "loop the show until S seconds have passed (default: play it once)"},
                  {"--scan-speed PPS", "points per second, 1000..150000 (default: the setting)"},
                  {"--frame-rate FPS", "frames per second when a framelist is given (default 25)"},
                  {"--plugins DIR", "search DIR for plug-ins before the program's plug-in folders"}},
                 {{"corva-cli play show.shw --device \"Corva RT recorder\" --seconds 2",
                   "two seconds to the recorder plug-in (CORVA_RTRECORDER_FILE names its output file)"},
                  {"CORVA_PARPORT_TRACE=trace.txt corva-cli play show.shw --parport /dev/parport0 "
                   "--seconds 2",
                   "two seconds to port 1's DAC board, every register write also listed in trace.txt"}},
                 {{"0", "the show was played (also when stopped by Ctrl-C or SIGTERM: the laser is blanked "
                        "and halted first)"},
                  {"1", "the show could not be read, a device or projector could not be used, or an output took "
                        "nothing"},
                  {"2", "bad usage: neither a device nor a parallel port given, a malformed option"},
                  {"3", "an output played more than 1 % slower than the scan speed (its DAC was set to a lower "
                        "rate, or fewer points reached it); the summary names it in a line \"slower than "
                        "asked: ...\""}}});

} // namespace
} // namespace corva::cli

#endif
