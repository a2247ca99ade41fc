// The Helios driver plug-in (helios.kvd).
#include "plugins/helios/HeliosDriver.h"

namespace corva::dacs {
TDacDriver& TheDriver() {
    static helios::THeliosDriver driver(helios::MakeLibusbBus());
    return driver;
}
} // namespace corva::dacs

#include "plugins/common/DriverExports.h"
