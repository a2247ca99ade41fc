#include "plugins/helios/HeliosDriver.h"

#include <algorithm>

#include "plugins/common/DacEnv.h"

namespace corva::dacs::helios {

namespace {
constexpr int64_t ReconnectUs = 1000000;
constexpr int64_t PollUs = 1000;

void ReportOpenFailure(const std::string& where, TUsbResult why) {
    if (why == TUsbResult::NoPermission) {
        RecordKvdError(KvdNoPermission);
        DacLog("Helios DAC at USB %s cannot be opened: no permission. Install the udev rule "
               "plugins/helios/60-corva-helios.rules into /etc/udev/rules.d and plug the DAC in again "
               "(see plugins/README.md)",
               where.c_str());
    } else {
        RecordKvdError(KvdDacLost);
        DacLog("Helios DAC at USB %s cannot be opened: %s", where.c_str(), UsbResultText(why));
    }
}
} // namespace

THeliosChannel::THeliosChannel(IHeliosBus& bus, std::string where, std::string name)
    : bus_(bus), where_(std::move(where)), name_(std::move(name)) {}

THeliosChannel::~THeliosChannel() {
    Join();
}

std::string THeliosChannel::Describe() const {
    return "Helios " + (name_.empty() ? std::string("DAC") : name_) + " at USB " + where_ + ", " +
           std::to_string(helios::MinRate) + ".." + std::to_string(helios::MaxRate) + " pps, " +
           std::to_string(MaxPoints) + " points a frame";
}

bool THeliosChannel::Play(THeliosSession& dac) {
    size_t count = 0;
    bool fresh = false; // a frame waits to be sent
    bool dark = false;  // stopped because the host stalled
    bool shutterOpen = false;
    while (!StopRequested()) {
        if (Frames.Take()) {
            count = FitFrame(Frames.Points(), Frames.Count(), points_, MaxPoints,
                             Invert.load(std::memory_order_relaxed));
            fresh = true;
        }
        const int32_t rate =
            std::clamp(Rate.load(std::memory_order_relaxed), helios::MinRate, helios::MaxRate);
        const int64_t frameUs = int64_t(count) * 1000000 / rate;
        const int64_t now = NowUs();
        if (!fresh) {
            if (!dark && Frames.LastPublishUs() != 0 && HostStalled(now, frameUs)) {
                // The DAC repeats its last frame until told otherwise: stop it.
                dark = true;
                if (dac.Stop() == TUsbResult::NoDevice) return false;
            }
            WaitFor(10000);
            continue;
        }
        if (count == 0) { // an empty frame: the DAC shows nothing
            fresh = false;
            dark = true;
            if (dac.Stop() == TUsbResult::NoDevice) return false;
            continue;
        }
        // The DAC takes a frame only when one of its two buffers is free; wait at most as long
        // as the playing frame lasts (a newer frame may replace this one meanwhile).
        bool ready = false;
        const int64_t deadline = now + std::max<int64_t>(frameUs, 20000) + 20000;
        while (!StopRequested()) {
            const TUsbResult r = dac.Ready(ready);
            if (r == TUsbResult::NoDevice || r == TUsbResult::Failed) return false;
            if (ready || NowUs() > deadline) break;
            WaitFor(PollUs);
            if (Frames.Take()) { // a newer frame replaces the waiting one
                count = FitFrame(Frames.Points(), Frames.Count(), points_, MaxPoints,
                                 Invert.load(std::memory_order_relaxed));
            }
        }
        if (!ready) continue;
        if (!shutterOpen) {
            if (dac.Shutter(true) == TUsbResult::NoDevice) return false;
            shutterOpen = true;
        }
        size_t n = count;
        int32_t r = rate;
        AvoidSizeFault(n, r);
        const size_t size = PackFrame(points_, n, r, 0, frame_);
        const TUsbResult sent = dac.SendFrame(frame_, size);
        if (sent == TUsbResult::Ok)
            CountSent(1, n);
        else
            CountRefused(n);
        if (sent == TUsbResult::NoDevice || sent == TUsbResult::Failed) return false;
        fresh = false; // sent, or lost to a timeout: the next frame follows soon
        dark = false;
    }
    dac.Stop();
    dac.Shutter(false);
    return true;
}

void THeliosChannel::Run() {
    bool reported = false;
    while (!StopRequested()) {
        TUsbResult why = TUsbResult::Failed;
        std::unique_ptr<IHeliosUsb> usb = bus_.Open(where_, why);
        if (usb) {
            THeliosSession dac(*usb);
            reported = false;
            SetConnected(true);
            if (Play(dac)) return;
            SetConnected(false);
            RecordKvdError(KvdDacLost);
            DacLog("Helios DAC at USB %s was lost; waiting for it to return", where_.c_str());
        } else if (!reported) {
            ReportOpenFailure(where_, why);
            reported = true;
        }
        WaitFor(ReconnectUs);
    }
}

// ---------------------------------------------------------------------------------------------

THeliosDriver::THeliosDriver(std::unique_ptr<IHeliosBus> bus)
    : TDacDriver("Helios DAC"), bus_(std::move(bus)) {}

THeliosDriver::~THeliosDriver() {
    StopAll();
}

bool THeliosDriver::SameDac(const TDacChannel& a, const TDacChannel& b) const {
    const auto* x = dynamic_cast<const THeliosChannel*>(&a);
    const auto* y = dynamic_cast<const THeliosChannel*>(&b);
    return x && y && x->Where() == y->Where();
}

void THeliosDriver::Discover(std::vector<std::unique_ptr<TDacChannel>>& found) {
    if (!bus_) return;
    std::vector<std::string> where = bus_->List();
    std::sort(where.begin(), where.end());
    for (const std::string& w : where) {
        std::string name;
        TUsbResult why = TUsbResult::Failed;
        if (named_.count(w)) {
            // Known from an earlier search and perhaps playing now: opening it again would fail.
            name = named_[w];
        } else if (auto usb = bus_->Open(w, why)) {
            THeliosSession dac(*usb);
            name = dac.Name();
            named_[w] = name;
        } else {
            // Listed all the same: the user sees the DAC and the message says what to do.
            ReportOpenFailure(w, why);
        }
        found.push_back(std::make_unique<THeliosChannel>(*bus_, w, name));
    }
}

} // namespace corva::dacs::helios
