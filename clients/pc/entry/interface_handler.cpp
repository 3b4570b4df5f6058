#include "clients/pc/entry/entry_point.h"

#include "client_core/media/media_factory.h"
#include "clients/pc/ui/shell/ui_startup.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/network_interface/network_interface.h"

#include <cstdio>

namespace PcClient {

namespace {

const unsigned MAX_INTERFACES = 30;

} // namespace

InterfaceEventHandler::~InterfaceEventHandler() = default;

void InterfaceEventHandler::interfacesChanged()
{
    puts("Reconfiguring interfaces...");
    fflush(stdout);
    update_interface_history();
    static InterfaceStatus records[MAX_INTERFACES]; // one event thread: one change at a time
    for (InterfaceStatus& record : records)
        record = InterfaceStatus();
    unsigned preferred = 0;
    const unsigned count =
        get_local_addresses(records, MAX_INTERFACES, &preferred, nullptr, nullptr);
    ClientCore::Media::reconfigureInterfaces(records, count, preferred);
    PcClient::Ui::interfacesChanged();
    PcClient::Xmpp::interfacesChanged();
}

} // namespace PcClient
