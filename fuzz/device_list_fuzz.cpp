// Feeds arbitrary bytes as published items to both receivers of a device list, twice, so that the
// second item meets the devices and connections of the first, then ends the session: the
// receivers' state machines and the list's snapshot bookkeeping must take anything, and every
// entry reported to the models must be one the list holds (and a removed one no longer).
#include "client_core/zv_control/device_list.h"
#include "client_core/zv_control/device_list_receivers.h"
#include "common/zv_environment/zv_environment.h"
#include "fuzz/message_fuzz_support.h"

#include <cstdint>
#include <cstdlib>

using namespace ClientCore::ZvControl;

namespace {

class Model : public DeviceListEventHandler
{
public:
    explicit Model(DeviceList** list) : m_list(list) {}
    void deviceListServerChanged(const char*) override {}
    void deviceAdded(DeviceListEntryInterface* e) override { check(e, true); }
    void deviceRemoved(DeviceListEntryInterface* e) override { check(e, false); }
    void deviceModified(DeviceListEntryInterface* e) override { check(e, true); }

private:
    // Reports come with the list's lock held.
    void check(DeviceListEntryInterface* entry, bool held)
    {
        const ZvGuid guid = entry->getActiveGuid();
        const bool found = (*m_list)->lookupEntryNoLock(&guid) == entry;
        if (found != held)
            std::abort(); // the GUID index and the entries disagree
        entry->getStatusText();
    }
    DeviceList** m_list;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        zv_environment_initialise_multithreading(nullptr);
        return true;
    }();
    (void)ready;
    DeviceList* list = nullptr;
    Model model(&list);
    // No client: nothing is registered and no query is sent; the items go to receivers of
    // the list made here.
    list = createDeviceList(&model, nullptr);
    {
        ZvDeviceListReceiver resources(list);
        ZvConnectionListReceiver connections(list);
        for (int pass = 0; pass < 2; ++pass) {
            resources.itemReceived(nullptr, "", 0, "current", 7);
            zvfuzz::feed(&resources, data, size);
            connections.itemReceived(nullptr, "", 0, "current", 7);
            zvfuzz::feed(&connections, data, size);
        }
        connections.xmppConnectionDown(Xmpp::DISCONNECT_REASON_NONE);
        resources.xmppConnectionDown(Xmpp::DISCONNECT_REASON_NONE);
    }
    delete list;
    return 0;
}
