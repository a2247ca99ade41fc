// The show's way to physical projectors: logical projectors' device entries are found among the
// physical projectors of the driver plug-in registry, and each physical projector gets its own
// output lists for the play cycle.
//
// Threads: ProjectorLists runs inside CollectFrames on the play thread; DeviceAdded runs on the
// user-interface thread under the timeline's structure lock, which CollectFrames also holds, so
// physical projectors are created only while no cycle collects.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "output/devices/LaserDevices.h"
#include "show/Timeline.h"

namespace corva {

class TDeviceRouter : public IProjectorRouter {
public:
    explicit TDeviceRouter(TLaserDevices& devices) : Devices(devices) {}

    TCollectLists* ProjectorLists(const std::string& driver, int32_t channel) override;
    void UseStandardOutput() override { Current = nullptr; }
    bool IsStandardDevice(const std::string& driver, int32_t channel) override;
    // Creates the physical projector when its driver is loaded.
    void DeviceAdded(const std::string& driver, int32_t channel) override;

    // Empties every physical projector's lists before a cycle collects.
    void BeginCycle();
    // Hands each physical projector its collected frames, offsets and effect lists (references
    // into this router's lists, valid until the next BeginCycle).
    void Publish();
    // The lists of one physical projector, none when nothing was routed to it.
    TCollectLists* ListsOf(const TPhysicalDevice* device);
    // The physical projector of the last entry routed; none while the standard output is current.
    TPhysicalDevice* Current = nullptr;

private:
    TLaserDevices& Devices;
    std::vector<std::pair<TPhysicalDevice*, std::unique_ptr<TCollectLists>>> Lists;
};

} // namespace corva
