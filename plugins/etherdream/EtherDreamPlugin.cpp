// The Ether Dream driver plug-in (etherdream.kvd).
#include "plugins/etherdream/EtherDreamDriver.h"

namespace corva::dacs {
TDacDriver& TheDriver() {
    static etherdream::TEtherDreamDriver driver;
    return driver;
}
} // namespace corva::dacs

#include "plugins/common/DriverExports.h"
