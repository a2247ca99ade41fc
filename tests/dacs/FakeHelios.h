// A Helios DAC in software behind the thin USB layer.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/helios/HeliosProtocol.h"
#include "plugins/helios/HeliosUsb.h"

namespace corva::test {

using corva::dacs::helios::IHeliosBus;
using corva::dacs::helios::IHeliosUsb;
using corva::dacs::helios::TUsbResult;
using namespace corva::dacs::helios;

// A Helios DAC in software: one frame playing and one waiting, status answers, and a log of
// everything the plug-in asked of it.
struct TFakeHelios {
    std::mutex M;
    std::string Log; // one letter per request: S status, F frame, X stop, O/C shutter
    std::vector<std::vector<uint8_t>> Frames;
    int BusyPolls = 2; // status answers "busy" this often before each "ready"
    int BusyLeft = 2;
    bool ReadyAnswered = false; // the last status said "ready" and no frame came since
    int FramesWithoutReady = 0;
    bool Gone = false, Denied = false;
    int Opens = 0;
    std::vector<uint8_t> In; // the next interrupt answer
};

class TFakeUsb : public IHeliosUsb {
public:
    explicit TFakeUsb(TFakeHelios& d) : d_(d) {}
    TUsbResult BulkOut(const uint8_t* data, size_t size, unsigned) override {
        std::lock_guard lock(d_.M);
        if (d_.Gone) return TUsbResult::NoDevice;
        if (!d_.ReadyAnswered) ++d_.FramesWithoutReady;
        d_.ReadyAnswered = false;
        d_.BusyLeft = d_.BusyPolls;
        d_.Log += 'F';
        d_.Frames.emplace_back(data, data + size);
        return TUsbResult::Ok;
    }
    TUsbResult InterruptOut(const uint8_t* data, size_t size, unsigned) override {
        std::lock_guard lock(d_.M);
        if (d_.Gone) return TUsbResult::NoDevice;
        if (size != 2) return TUsbResult::Failed;
        switch (data[0]) {
        case CtrlStatus: {
            d_.Log += 'S';
            const bool ready = d_.BusyLeft == 0;
            if (d_.BusyLeft > 0) --d_.BusyLeft;
            d_.ReadyAnswered = ready;
            d_.In = {0x83, uint8_t(ready)};
            break;
        }
        case CtrlStop:
            d_.Log += 'X';
            break;
        case CtrlShutter:
            d_.Log += data[1] ? 'O' : 'C';
            break;
        case CtrlName:
            d_.In = {0x85, 'B', 'e', 'a', 'm', '\x01', 0};
            break;
        default:
            d_.Log += '?';
        }
        return TUsbResult::Ok;
    }
    TUsbResult InterruptIn(uint8_t* data, size_t size, size_t& received, unsigned) override {
        std::lock_guard lock(d_.M);
        if (d_.Gone) return TUsbResult::NoDevice;
        received = std::min(size, d_.In.size());
        std::copy(d_.In.begin(), d_.In.begin() + long(received), data);
        return TUsbResult::Ok;
    }

private:
    TFakeHelios& d_;
};

class TFakeBus : public IHeliosBus {
public:
    std::map<std::string, TFakeHelios> Dacs;
    std::vector<std::string> List() override {
        std::vector<std::string> w;
        for (auto& [k, d] : Dacs) {
            std::lock_guard lock(d.M);
            if (!d.Gone) w.push_back(k);
        }
        return w;
    }
    std::unique_ptr<IHeliosUsb> Open(const std::string& where, TUsbResult& why) override {
        auto it = Dacs.find(where);
        if (it == Dacs.end()) return why = TUsbResult::NoDevice, nullptr;
        TFakeHelios& d = it->second;
        std::lock_guard lock(d.M);
        ++d.Opens;
        if (d.Gone) return why = TUsbResult::NoDevice, nullptr;
        if (d.Denied) return why = TUsbResult::NoPermission, nullptr;
        why = TUsbResult::Ok;
        return std::make_unique<TFakeUsb>(d);
    }
};

} // namespace corva::test
