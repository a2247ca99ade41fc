/*
 * Routes the show's projector entries to physical projectors. ProjectorLists looks a projector up
 * in the registry without creating it and hands out that projector's own TCollectLists, made on
 * first use and kept from then on. A cycle calls BeginCycle, which empties every list, then
 * collects through ProjectorLists, then calls Publish, which copies frames and offsets into each
 * physical projector and points its effects at this router's lists.
 */
#include "show/DeviceRouter.h"

namespace corva {

TCollectLists* TDeviceRouter::ProjectorLists(const std::string& driver, int32_t channel) {
    // Never creates here: creating opens the device and changes the registry's list.
    TPhysicalDevice* device = Devices.FindPhysicalDevice(driver, channel, false);
    // Current is set even when the lookup fails, so an entry of an unknown projector leaves no
    // projector current.
    Current = device;
    if (!device) return nullptr;
    if (TCollectLists* lists = ListsOf(device)) return lists;
    Lists.emplace_back(device, std::make_unique<TCollectLists>());
    return Lists.back().second.get();
}

bool TDeviceRouter::IsStandardDevice(const std::string& driver, int32_t channel) {
    const TLaserDevice* standard = Devices.CurrentDevice();
    return standard && standard->Name() == driver && channel == Devices.CurrentChannel();
}

void TDeviceRouter::DeviceAdded(const std::string& driver, int32_t channel) {
    Devices.FindPhysicalDevice(driver, channel, true);
}

void TDeviceRouter::BeginCycle() {
    for (auto& [device, lists] : Lists)
        lists->Clear();
    Current = nullptr;
}

void TDeviceRouter::Publish() {
    for (auto& [device, lists] : Lists) {
        // Projectors that got nothing this cycle still receive empty lists, because BeginCycle
        // cleared them.
        device->Frames = lists->Frames;
        device->Offsets.assign(lists->Offsets.begin(), lists->Offsets.end());
        device->Effects.clear();
        for (auto& list : lists->EffectLists)
            device->Effects.push_back(&list);
    }
}

TCollectLists* TDeviceRouter::ListsOf(const TPhysicalDevice* device) {
    for (auto& [d, lists] : Lists)
        if (d == device) return lists.get();
    return nullptr;
}

} // namespace corva
