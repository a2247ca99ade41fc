// The IDN driver plug-in (idn.kvd).
#include "plugins/idn/IdnDriver.h"

namespace corva::dacs {
TDacDriver& TheDriver() {
    static idn::TIdnDriver driver;
    return driver;
}
} // namespace corva::dacs

#include "plugins/common/DriverExports.h"
