#pragma once

#include "ip1/connections/npa/Ip1Session.h"
#include "ip1/entry/factories/Ip1ConnectionFactory.h"

namespace pyx {

/// "bidi": NPA queries over UDP. There is a factory for each framing, and the stacks differ in nothing else.
class BidiConnectionFactory : public Ip1ConnectionFactory {
protected:
    using Ip1ConnectionFactory::Ip1ConnectionFactory;

    template <class FramingLayer>
    static Connectable* build(const char* factoryName, Ip1Session::Framing framing, Connectable* upper,
                              const std::string& transportString);
};

class Ip1NpaBidiConnectionFactory : public BidiConnectionFactory,
                                    public Singleton<Ip1NpaBidiConnectionFactory> {
public:
    Ip1NpaBidiConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
};

class Ip1NpaNtBidiConnectionFactory : public BidiConnectionFactory,
                                      public Singleton<Ip1NpaNtBidiConnectionFactory> {
public:
    Ip1NpaNtBidiConnectionFactory();
    Connectable* doMake(Connectable* upper, const std::string& type,
                        const std::string& transportString) override;
};

} // namespace pyx
