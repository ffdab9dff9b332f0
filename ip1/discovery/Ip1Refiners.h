#pragma once

#include "export/common/threads/Singleton.h"
#include "ip1/discovery/Ip1Refiner.h"

namespace pyx {

/// All refiners as one: offers a raw response to each, in the order of registration, until one has made
/// records of it.
class Ip1Refiners : public Ip1Refiner, public Singleton<Ip1Refiners> {
public:
    /// Always 0. `records` is to be empty.
    std::uint32_t doRefine(std::string& rawResponse, Records& records) override;

    /// Both go by the refiner's name, of which the first registration stands. Refiners are not owned.
    void addRefiner(Ip1Refiner* refiner);
    void removeRefiner(Ip1Refiner* refiner);

private:
    std::list<Ip1Refiner*>::iterator findNamesake(const Ip1Refiner& refiner);

    CriticalSection lock_;
    std::list<Ip1Refiner*> refiners_; // changed under lock_, and only while no discovery runs
};

/// A refiner that is a singleton, and is listed for as long as it lives.
template <class Self, class Base = Ip1Refiner>
class RegisteredRefiner : public Base, public Singleton<Self> {
public:
    ~RegisteredRefiner() override {
        if (Ip1Refiners* refiners = Ip1Refiners::findInstance())
            refiners->removeRefiner(this);
    }

protected:
    explicit RegisteredRefiner(const char* name) {
        this->setRefinerName(name);
        Ip1Refiners::getInstance().addRefiner(this);
    }
};

} // namespace pyx
