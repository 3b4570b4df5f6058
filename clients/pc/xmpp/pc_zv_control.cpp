#include "clients/pc/xmpp/pc_zv_control.h"

#include "client_core/zv_control/control_setup.h"
#include "client_core/zv_control/server_choice.h"

namespace PcClient {
namespace ZvControl {

void init(bool consoleLogging, const char* preferredMixhall)
{
    ClientCore::ZvControl::init(consoleLogging, true, true);
    if (preferredMixhall && preferredMixhall[0])
        ClientCore::ZvControl::PreHelloSender::setPreferredMixhall(preferredMixhall);
    ClientCore::ZvControl::enableServerChooserDebug();
}

ClientCore::ZvControl::DeviceListInterface* getDeviceList()
{
    return nullptr;
}

} // namespace ZvControl
} // namespace PcClient
