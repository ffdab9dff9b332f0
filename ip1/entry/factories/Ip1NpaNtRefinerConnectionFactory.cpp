#include "ip1/entry/factories/Ip1NpaNtRefinerConnectionFactory.h"

#include "export/common/log/Log.h"
#include "framework/variables/VariableAccess.h"
#include "ip1/connections/core/Ip1Protocol.h"
#include "ip1/connections/core/Names.h"
#include "ip1/connections/npa/Frames.h"
#include "ip1/connections/npa/Ip1BidiProtocol.h"
#include "ip1/connections/npa/Ip1NpaNtProtocol.h"
#include "ip1/connections/npa/Ip1RefinerAdapter.h"
#include "ip1/connections/npa/Ip1RefinerMux.h"
#include "ip1/connections/npa/Ip1Session.h"
#include "ip1/entry/factories/StackBuilder.h"

namespace pyx {

Ip1NpaNtRefinerConnectionFactory::Ip1NpaNtRefinerConnectionFactory()
    : Ip1ConnectionFactory(names::npaNtRefinerConnection, "Ip1NpaNtRefinerConnectionFactory") {}

Connectable* Ip1NpaNtRefinerConnectionFactory::doMake(Connectable* upper, const std::string&,
                                                      const std::string& transportString) {
    std::string host;
    if (const std::uint32_t failure = VariableAccess::getString(transportString, vars::address, host)) {
        LOG_DETAIL(ip1Transport,
                   "Ip1NpaNtRefinerConnectionFactory::doMake() transportString error=" << failure);
        return nullptr;
    }
    LOG_DETAIL(ip1Transport, "Ip1NpaNtRefinerConnectionFactory::doMake() ipAddress=" << host);

    std::string address; // stays empty if the name does not resolve, and the stack then fails to open
    lookUpAddress(host, address);
    return StackBuilder(names::npaNtRefinerConnection)
        .top<Ip1Session>(0U, Ip1Session::Framing::npaNt)
        .add<Ip1BidiProtocol>(BidiProtocol::Input::datagrams)
        .add<Ip1NpaNtProtocol>(ChannelProtocol::variableManagerChannel)
        .add<Ip1Protocol>()
        .add<Ip1RefinerMux>()
        .add<Ip1RefinerAdapter>(resolveSocketAddress(address, frames::usualPort))
        .add<Ip1RefinerAdapter>(resolveSocketAddress(address, frames::alternativePort))
        .linkTo(upper);
}

void Ip1NpaNtRefinerConnectionFactory::doUnMake(Connectable* top) {
    LOG_DETAIL(ip1Transport, "Ip1NpaNtRefinerConnectionFactory::doUnMake()");
    Ip1ConnectionFactory::doUnMake(top);
}

} // namespace pyx
