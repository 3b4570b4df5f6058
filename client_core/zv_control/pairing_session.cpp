#include "client_core/zv_control/pairing_session.h"

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_namespace.h"

namespace ClientCore {
namespace ZvControl {

namespace {

const char* const PAIRING_SESSION_NODE = ZV_NAMESPACE_TAVRIN "/pairing_session";

} // namespace

ZvPairingSessionReceiver::ZvPairingSessionReceiver(PairingSessionEventHandler* handler,
                                                   ::Xmpp::CommonInterface* client)
    : OwnNodeReceiver(client, PAIRING_SESSION_NODE), m_handler(handler)
{
    start();
}

void ZvPairingSessionReceiver::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                            const char* name, unsigned long nameLength,
                                            const ElementAttribute* attributes,
                                            unsigned int attributeCount)
{
    m_reader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes, attributeCount);
}

void ZvPairingSessionReceiver::bodyData(const char* text, unsigned long length)
{
    m_reader.bodyData(text, length);
}

void ZvPairingSessionReceiver::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                          const char* name, unsigned long nameLength)
{
    m_reader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
}

void ZvPairingSessionReceiver::payloadComplete()
{
    m_reader.payloadComplete();
    ZvTavrinMessages::PairingSession session;
    if (!m_reader.getEntry(&session))
        return;
    m_sessions.push_back(session);
    m_handler->pairingSessionAdded(&m_sessions.back());
}

void ZvPairingSessionReceiver::payloadAborted()
{
    m_reader.payloadAborted();
}

void ZvPairingSessionReceiver::retractReceived(::Xmpp::PubSubReceiverRegistrationInterface*,
                                               const char* itemId, unsigned long itemIdLength)
{
    ZvGuid pairing;
    // The counted parse takes an unsigned length: a longer id is no GUID anyway.
    if (!itemId || itemIdLength > 64 ||
        !zv_guid_from_string(&pairing, itemId, static_cast<unsigned>(itemIdLength)))
        return;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (zv_guids_equal(&it->m_pairing, &pairing)) {
            m_handler->pairingSessionRemoved(&*it);
            m_sessions.erase(it);
            return;
        }
    }
}

PairingSessionInterface* createPairingSession(PairingSessionEventHandler* handler,
                                              ::Xmpp::CommonInterface* client)
{
    return new ZvPairingSessionReceiver(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
