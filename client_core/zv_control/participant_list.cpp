#include "client_core/zv_control/participant_list.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"

#include <climits>

namespace ClientCore {
namespace ZvControl {

using ZvManagementClientMessages::ConferenceParticipantListEntry;

namespace {

bool copyOut(char* out, unsigned long size, const char* text)
{
    if (size > 0)
        zv_string_copy(out, size > UINT_MAX ? UINT_MAX : unsigned(size), text);
    return text[0] != 0;
}

const char* const stateWords[] = {" Unknown", " Initial", " Ringing", " Connected", " On hold"};

} // namespace

// ParticipantListEntry.

ParticipantListEntry::ParticipantListEntry(const ConferenceParticipantListEntry* record)
    : m_listed(false), m_confirmed(true), m_record(*record), m_placeholder(false),
      m_speaking(false), m_presenting(false), m_focused(false)
{
}

ParticipantListEntry::ParticipantListEntry(const ZvGuid* guid)
    : m_listed(false), m_confirmed(true), m_record(), m_placeholder(true), m_speaking(false),
      m_presenting(false), m_focused(false)
{
    m_record.m_activeGuid = *guid;
}

bool ParticipantListEntry::getName(char* out, unsigned long size) const
{
    return copyOut(out, size, m_record.m_name);
}

void ParticipantListEntry::getGuid(ZvGuid* out) const
{
    *out = m_record.m_activeGuid;
}

bool ParticipantListEntry::getUri(char* out, unsigned long size) const
{
    return copyOut(out, size, m_record.m_uri);
}

bool ParticipantListEntry::getJid(char* out, unsigned long size) const
{
    return copyOut(out, size, m_record.m_jid);
}

int ParticipantListEntry::isEncrypted() const
{
    if (m_record.m_unencrypted)
        return 1;
    return m_record.m_encrypted ? 2 : 0;
}

void ParticipantListEntry::setRecord(const ConferenceParticipantListEntry* record)
{
    m_record = *record;
    m_placeholder = false;
}

bool ParticipantListEntry::unusedPlaceholder() const
{
    return m_placeholder && !m_speaking && !m_presenting && !m_focused;
}

bool ParticipantListEntry::setActiveSpeaker(bool speaking)
{
    m_speaking = speaking;
    return unusedPlaceholder();
}

bool ParticipantListEntry::setActivePresenter(bool presenting)
{
    m_presenting = presenting;
    return unusedPlaceholder();
}

bool ParticipantListEntry::setFocusedParticipant(bool focused)
{
    m_focused = focused;
    return unusedPlaceholder();
}

bool ParticipantListEntry::setExtrasFlag(EXTRAS_NODE node, bool value)
{
    switch (node) {
    case EXTRAS_NODE_SPEAKERS:
        return setActiveSpeaker(value);
    case EXTRAS_NODE_PRESENTERS:
        return setActivePresenter(value);
    default:
        return setFocusedParticipant(value);
    }
}

bool ParticipantListEntry::hasExtrasFlag(EXTRAS_NODE node) const
{
    switch (node) {
    case EXTRAS_NODE_SPEAKERS:
        return m_speaking;
    case EXTRAS_NODE_PRESENTERS:
        return m_presenting;
    default:
        return m_focused;
    }
}

// ParticipantList.

ParticipantList::ParticipantList(ParticipantListEventHandler* handler, const ZvGuid* conference,
                                 ::Xmpp::CommonInterface* client, const char* pubsubServer,
                                 bool suspended)
    : ConferenceParticipantListReceiver(conference, client, pubsubServer, true),
      m_suspended(suspended), m_conference(*conference), m_entries(), m_handler(handler),
      m_extras(new ZvParticipantListExtrasReceiver(this, conference, client, pubsubServer))
{
    // Registered only now: the past items may arrive on the receive thread at once, and they
    // must find the entries and the handler in place.
    if (suspended)
        m_extras->suspend(true);
    else
        ConferenceParticipantListReceiver::suspend(false);
}

ParticipantList::~ParticipantList()
{
    m_extras->suspend(true);
    m_extras.reset();
    m_entries.clear();
}

void ParticipantList::destroy()
{
    suspend(true);
    delete this;
}

void ParticipantList::suspend(bool suspended)
{
    if (suspended != m_suspended) {
        m_suspended = suspended;
        // Nothing is registered while suspended, so the receive thread does not touch the
        // entries now. Those delivered again after the resume are confirmed;
        // allParticipantsReceived removes the rest.
        if (!suspended)
            for (auto& item : m_entries)
                item.second->m_confirmed = false;
    }
    ConferenceParticipantListReceiver::suspend(suspended);
    m_extras->suspend(suspended);
}

void ParticipantList::registerForSpeakerAndPresenter(bool enable)
{
    m_extras->registerForSpeakerAndPresenter(enable);
}

ParticipantListEntry* ParticipantList::lookupEntryByGuid(const ZvGuid* guid) const
{
    EntryMap::const_iterator found = m_entries.find(*guid);
    return found == m_entries.end() ? nullptr : found->second.get();
}

ParticipantListEntry* ParticipantList::lookupEntryByUri(const char*) const
{
    zv_printf("Todo: ParticipantList::lookupEntryByUri\n");
    return nullptr;
}

void ParticipantList::remove(EntryMap::iterator at)
{
    std::unique_ptr<ParticipantListEntry> entry(std::move(at->second));
    m_entries.erase(at);
    m_handler->participantRemoved(entry.get());
}

void ParticipantList::clear()
{
    while (!m_entries.empty())
        remove(m_entries.begin());
}

void ParticipantList::participantAdded(const ConferenceParticipantListEntry* record)
{
    if (zv_guid_null(&record->m_activeGuid)) {
        // Without a GUID the participant could never be matched, updated or removed.
        zv_printf("Participant list entry without an active GUID ignored\n");
        return;
    }
    EntryMap::iterator found = m_entries.find(record->m_activeGuid);
    if (found == m_entries.end()) {
        ParticipantListEntry* entry = new ParticipantListEntry(record);
        m_entries[record->m_activeGuid].reset(entry);
        print();
        m_handler->participantAdded(entry);
        return;
    }
    ParticipantListEntry* entry = found->second.get();
    entry->m_confirmed = true;
    entry->setRecord(record);
    m_handler->participantModified(entry);
}

void ParticipantList::participantRemoved(const ZvGuid* activeGuid)
{
    EntryMap::iterator found = m_entries.find(*activeGuid);
    if (found != m_entries.end())
        remove(found);
}

void ParticipantList::allParticipantsReceived()
{
    for (EntryMap::iterator it = m_entries.begin(); it != m_entries.end();) {
        EntryMap::iterator next = std::next(it);
        if (!it->second->m_confirmed)
            remove(it);
        it = next;
    }
}

void ParticipantList::extrasEntryReceived(EXTRAS_NODE node, const ZvGuid* guid)
{
    if (zv_guid_null(guid)) {
        // A missing or malformed GUID names nobody; a participant made up for it would be
        // reported to the models.
        zv_printf("Speaker, presenter or focus entry without a GUID ignored\n");
        return;
    }
    EntryMap::iterator found = m_entries.find(*guid);
    if (found != m_entries.end()) {
        ParticipantListEntry* entry = found->second.get();
        entry->m_listed = true;
        entry->setExtrasFlag(node, true);
        m_handler->participantModified(entry);
        return;
    }
    ParticipantListEntry* entry = new ParticipantListEntry(guid);
    entry->setExtrasFlag(node, true);
    entry->m_listed = true;
    m_entries[*guid].reset(entry);
    print();
    m_handler->participantAdded(entry);
}

void ParticipantList::extrasItemComplete(EXTRAS_NODE node)
{
    for (EntryMap::iterator it = m_entries.begin(); it != m_entries.end();) {
        EntryMap::iterator next = std::next(it);
        ParticipantListEntry* entry = it->second.get();
        if (entry->m_listed) {
            entry->m_listed = false;
        } else if (entry->hasExtrasFlag(node)) {
            if (entry->setExtrasFlag(node, false))
                remove(it);
            else
                m_handler->participantModified(entry);
        }
        it = next;
    }
    print();
}

void ParticipantList::print() const
{
    if (!consoleLogging)
        return;
    zv_printf("=== Participant list for %G ==================\n", &m_conference);
    for (const auto& item : m_entries) {
        const ParticipantListEntry* entry = item.second.get();
        char name[256];
        char uri[256];
        entry->getName(name, sizeof(name));
        entry->getUri(uri, sizeof(uri));
        ZvGuid guid;
        entry->getGuid(&guid);
        zv_printf("%G: %s (%s)", &guid, name, uri);
        if (entry->isSpeaking())
            zv_printf(" s");
        if (entry->isPresenting())
            zv_printf(" p");
        if (entry->isFocused())
            zv_printf(" f");
        unsigned state = unsigned(entry->getState());
        zv_printf("%s\n", state < 5 ? stateWords[state] : "");
    }
    zv_printf("==============================================\n");
}

ParticipantListInterface* createParticipantList(ParticipantListEventHandler* handler,
                                                const ZvGuid* conference,
                                                ::Xmpp::CommonInterface* client,
                                                const char* pubsubServer, bool suspended)
{
    return new ParticipantList(handler, conference, client, pubsubServer, suspended);
}

} // namespace ZvControl
} // namespace ClientCore
