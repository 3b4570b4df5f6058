#include "client_core/zv_control/participant_list_extras.h"

#include "client_core/zv_control/participant_list.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_namespace.h"

#include <cassert>

namespace ClientCore {
namespace ZvControl {

namespace {

// Per node: the leaf of its node name, its list element and its entry element.
struct ExtrasNodeForm
{
    const char* leaf;
    const char* list;
    const char* entry;
};

const ExtrasNodeForm extrasForms[EXTRAS_NODE_COUNT] = {
    {"activeSpeakers", "conferenceActiveSpeakerList", "conferenceActiveSpeaker"},
    {"activePresenters", "conferenceActivePresenterList", "conferenceActivePresenter"},
    {"focussed", "conferenceFocussedParticipantList", "participant"},
};

} // namespace

ZvParticipantListExtrasReceiver::ZvParticipantListExtrasReceiver(ParticipantList* list,
                                                                 const ZvGuid* conference,
                                                                 ::Xmpp::CommonInterface* client,
                                                                 const char* pubsubServer)
    : m_state(RECEIVER_STATE_IDLE), m_node(EXTRAS_NODE_SPEAKERS), m_suspended(false),
      m_speakerAndPresenterRequested(false), m_speakerReader(), m_presenterReader(),
      m_focussedReader(), m_depth(0), m_list(list), m_conference(*conference), m_client(client),
      m_pubsubServer()
{
    for (auto& registration : m_registrations)
        registration = nullptr;
    zv_string_copy(m_pubsubServer, sizeof(m_pubsubServer), pubsubServer ? pubsubServer : "");
}

ZvParticipantListExtrasReceiver::~ZvParticipantListExtrasReceiver()
{
    assert(!m_registrations[EXTRAS_NODE_SPEAKERS]);   // !m_activeSpeakerRegistration
    assert(!m_registrations[EXTRAS_NODE_PRESENTERS]); // !m_activePresenterRegistration
    assert(!m_registrations[EXTRAS_NODE_FOCUSSED]);   // !m_focusedParticipantRegistration
}

void ZvParticipantListExtrasReceiver::registerMissing()
{
    for (unsigned node = 0; node < EXTRAS_NODE_COUNT; ++node) {
        if (m_registrations[node])
            continue;
        char name[256];
        zv_sprintf(name, sizeof(name), "%s/%G/%s",
                   ZV_SERVER_NAMESPACE_BASE "/management/conferences", &m_conference,
                   extrasForms[node].leaf);
        m_registrations[node] =
            m_client->addPubSubReceiveImpl(this, name, m_pubsubServer, 0, __FILE__, __LINE__);
    }
}

void ZvParticipantListExtrasReceiver::deregisterAll()
{
    static const EXTRAS_NODE order[] = {EXTRAS_NODE_PRESENTERS, EXTRAS_NODE_SPEAKERS,
                                        EXTRAS_NODE_FOCUSSED};
    for (EXTRAS_NODE node : order) {
        ::Xmpp::PubSubReceiverRegistrationInterface* registration = m_registrations[node];
        if (!registration)
            continue;
        m_client->removePubSubReceive(registration, true);
        m_registrations[node] = nullptr;
    }
}

void ZvParticipantListExtrasReceiver::registerForSpeakerAndPresenter(bool enable)
{
    m_speakerAndPresenterRequested = enable;
    if (m_suspended)
        return;
    if (enable)
        registerMissing();
    else
        deregisterAll();
}

void ZvParticipantListExtrasReceiver::suspend(bool suspended)
{
    if (suspended == m_suspended)
        return;
    m_suspended = suspended;
    if (suspended)
        deregisterAll();
    else if (m_speakerAndPresenterRequested)
        registerMissing();
}

void ZvParticipantListExtrasReceiver::itemReceived(
    ::Xmpp::PubSubReceiverRegistrationInterface* registration, const char*, unsigned long,
    const char*, unsigned long)
{
    for (unsigned node = 0; node < EXTRAS_NODE_COUNT; ++node) {
        if (registration == m_registrations[node]) {
            m_node = EXTRAS_NODE(node);
            m_state = RECEIVER_STATE_GOT_ITEM;
            m_depth = 0;
            return;
        }
    }
}

Xml::XmlParserClient* ZvParticipantListExtrasReceiver::reader()
{
    switch (m_node) {
    case EXTRAS_NODE_SPEAKERS:
        return &m_speakerReader;
    case EXTRAS_NODE_PRESENTERS:
        return &m_presenterReader;
    default:
        return &m_focussedReader;
    }
}

bool ZvParticipantListExtrasReceiver::readEntry(ZvGuid* guid) const
{
    switch (m_node) {
    case EXTRAS_NODE_SPEAKERS: {
        ZvManagementClientMessages::ConferenceActiveSpeaker entry;
        bool ok = m_speakerReader.getEntry(&entry);
        *guid = entry.m_guid;
        return ok;
    }
    case EXTRAS_NODE_PRESENTERS: {
        ZvManagementClientMessages::ConferenceActivePresenter entry;
        bool ok = m_presenterReader.getEntry(&entry);
        *guid = entry.m_guid;
        return ok;
    }
    default: {
        ZvManagementClientMessages::ConferenceFocussedParticipant entry;
        bool ok = m_focussedReader.getEntry(&entry);
        *guid = entry.m_guid;
        return ok;
    }
    }
}

void ZvParticipantListExtrasReceiver::elementStart(const char* nameSpace,
                                                   unsigned long nameSpaceLength, const char* name,
                                                   unsigned long nameLength,
                                                   const ElementAttribute* attributes,
                                                   unsigned int attributeCount)
{
    using ZvMessageSet::textIs;
    const ExtrasNodeForm& form = extrasForms[m_node];
    switch (m_state) {
    case RECEIVER_STATE_IDLE:
        break;
    case RECEIVER_STATE_GOT_ITEM:
        if (textIs(name, nameLength, form.list))
            m_state = RECEIVER_STATE_IN_LIST;
        break;
    case RECEIVER_STATE_IN_LIST:
        if (textIs(name, nameLength, form.entry)) {
            m_state = RECEIVER_STATE_IN_ENTRY;
            m_depth = 1;
            reader()->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                   attributeCount);
        }
        break;
    case RECEIVER_STATE_IN_ENTRY:
        ++m_depth;
        reader()->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                               attributeCount);
        break;
    }
}

void ZvParticipantListExtrasReceiver::bodyData(const char* text, unsigned long length)
{
    if (m_state == RECEIVER_STATE_IN_ENTRY)
        reader()->bodyData(text, length);
}

void ZvParticipantListExtrasReceiver::elementEnd(const char* nameSpace,
                                                 unsigned long nameSpaceLength, const char* name,
                                                 unsigned long nameLength)
{
    if (m_state == RECEIVER_STATE_IN_ENTRY) {
        reader()->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        if (--m_depth == 0) {
            m_state = RECEIVER_STATE_IN_LIST;
            ZvGuid guid;
            if (readEntry(&guid))
                m_list->extrasEntryReceived(m_node, &guid);
        }
    } else if (m_state == RECEIVER_STATE_IN_LIST &&
               ZvMessageSet::textIs(name, nameLength, extrasForms[m_node].list)) {
        m_state = RECEIVER_STATE_GOT_ITEM;
    }
}

void ZvParticipantListExtrasReceiver::payloadComplete()
{
    const bool whole = m_state == RECEIVER_STATE_GOT_ITEM;
    m_state = RECEIVER_STATE_IDLE;
    m_depth = 0;
    if (whole) {
        m_list->extrasItemComplete(m_node);
        return;
    }
    // Only an item end without a known item start gets here (the parser pairs every tag):
    // nothing is swept, and server input never stops the program.
    zv_printf("Speaker, presenter or focus item ended outside an item; ignored\n");
}

void ZvParticipantListExtrasReceiver::payloadAborted()
{
    m_state = RECEIVER_STATE_IDLE;
    m_depth = 0;
}

} // namespace ZvControl
} // namespace ClientCore
