#include "ip1/discovery/Ip1Refiners.h"

#include "export/common/errors/Status.h"

#include <algorithm>

namespace pyx {

std::uint32_t Ip1Refiners::doRefine(std::string& rawResponse, Records& records) {
    for (Ip1Refiner* refiner : refiners_) {
        refiner->doRefine(rawResponse, records);
        if (!records.empty())
            break;
    }
    return status::success;
}

void Ip1Refiners::addRefiner(Ip1Refiner* refiner) {
    ScopedLock lock(lock_);
    if (findNamesake(*refiner) == refiners_.end())
        refiners_.push_back(refiner);
}

void Ip1Refiners::removeRefiner(Ip1Refiner* refiner) {
    ScopedLock lock(lock_);
    if (const auto listed = findNamesake(*refiner); listed != refiners_.end())
        refiners_.erase(listed);
}

std::list<Ip1Refiner*>::iterator Ip1Refiners::findNamesake(const Ip1Refiner& refiner) {
    return std::ranges::find(refiners_, refiner.getRefinerName(), &Ip1Refiner::getRefinerName);
}

} // namespace pyx
