// The desktop's start of the server-control client.
#pragma once

namespace ClientCore {
namespace ZvControl {
class DeviceListInterface;
}
} // namespace ClientCore

namespace PcClient {
namespace ZvControl {

// Once, from main: the control client with console logging as asked, the preferred mix hall
// when the text is not empty (kept alive by the caller), and the server chooser's debug record.
void init(bool consoleLogging, const char* preferredMixhall);
// Always null: the desktop has no device list of its own.
ClientCore::ZvControl::DeviceListInterface* getDeviceList();

} // namespace ZvControl
} // namespace PcClient
