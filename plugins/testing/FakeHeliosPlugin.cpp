// The Helios plug-in on a fake USB bus with three DACs (USB ports "1-1", "1-2", "1-3"), for
// playing shows into it through the program's device layer. CorvaFakeHelios gives the tests the
// bus, and so what each DAC received.
#include "plugins/helios/HeliosDriver.h"
#include "tests/dacs/FakeHelios.h"

namespace {
corva::test::TFakeBus* fakeBus = nullptr;
std::unique_ptr<corva::dacs::helios::IHeliosBus> MakeBus() {
    auto bus = std::make_unique<corva::test::TFakeBus>();
    for (const char* where : {"1-1", "1-2", "1-3"})
        bus->Dacs[where];
    fakeBus = bus.get();
    return bus;
}
} // namespace

namespace corva::dacs {
TDacDriver& TheDriver() {
    static helios::THeliosDriver driver(MakeBus());
    return driver;
}
} // namespace corva::dacs

#include "plugins/common/DriverExports.h"

extern "C" KVEXPORT corva::test::TFakeBus* CorvaFakeHelios() {
    corva::dacs::TheDriver();
    return fakeBus;
}
