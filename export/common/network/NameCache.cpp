#include "export/common/network/NameCache.h"

#include "export/common/network/SocketAddress.h"
#include "export/common/text/Maps.h"

namespace pyx {

std::string NameCache::resolve(const std::string& text) {
    std::string address;
    lookUpAddress(text, address);
    if (address != text) {
        ScopedLock lock(lock_);
        setMapValue(nameByAddress_, address, text);
    }
    return address;
}

bool NameCache::findName(const std::string& address, std::string& name) {
    ScopedLock lock(lock_);
    return lookupMapValue(nameByAddress_, address, name);
}

} // namespace pyx
