#include "export/common/network/IPConfiguration.h"

#include "export/common/network/IPConfigurationV4V6.h"
#include "export/common/system/OsVersion.h"

namespace pyx {

std::unique_ptr<IPConfigurationProxy> IPConfiguration::createIPConfiguration() {
    if (OsVersion::getInstance().isXpOrLater())
        return std::make_unique<IPConfigurationV4V6>();
    return std::make_unique<IPConfigurationV4>();
}

} // namespace pyx
