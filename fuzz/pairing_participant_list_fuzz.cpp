// Feeds arbitrary bytes as published items to the participant list of a pairing session, twice,
// so that the second item meets the participants of the first: the receiver's state machine
// and the list's snapshot bookkeeping must take anything, and every entry handed to the
// model must be one the list still holds.
#include "client_core/zv_control/pairing_participant_list.h"
#include "fuzz/message_fuzz_support.h"

#include <cstdint>
#include <cstdlib>

using namespace ClientCore::ZvControl;

namespace {

class Model : public PairingParticipantListEventHandler
{
public:
    explicit Model(PairingParticipantList** list) : m_list(list) {}
    void pairingParticipantListServerChanged(const char*) override {}
    void participantAdded(const PairingParticipantListEntryInterface* e) override { check(e); }
    void participantRemoved(const PairingParticipantListEntryInterface* e) override { check(e); }
    void participantModified(const PairingParticipantListEntryInterface* e) override { check(e); }

private:
    void check(const PairingParticipantListEntryInterface* entry)
    {
        if ((*m_list)->lookupEntry(entry->getJid()) != entry)
            std::abort(); // an entry the list does not hold (or two for one JID)
    }
    PairingParticipantList** m_list;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ZvGuid pairing = ZvGuid();
    PairingParticipantList* list = nullptr;
    Model model(&list);
    // Created suspended with no client: nothing is registered; the items are fed to a receiver
    // of the list directly.
    list = createPairingParticipantList(&model, &pairing, nullptr, "pubsub.example.com", true);
    ZvPairingParticipantListReceiver receiver(list, &pairing, nullptr, "pubsub.example.com");
    for (int pass = 0; pass < 2; ++pass) {
        receiver.itemReceived(nullptr, "pubsub.example.com", 18, "current", 7);
        zvfuzz::feed(&receiver, data, size);
    }
    delete list;
    return 0;
}
