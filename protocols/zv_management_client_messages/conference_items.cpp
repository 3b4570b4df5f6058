#include "protocols/zv_management_client_messages/conference_items.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

const char* const CONFERENCE_NODE_PARTICIPANT_LIST = "participantList";
const char* const CONFERENCE_NODE_MESSAGE_BOARD = "messageBoard";
const char* const CONFERENCE_NODE_ACTIVE_SPEAKERS = "activeSpeakers";
const char* const CONFERENCE_NODE_ACTIVE_PRESENTERS = "activePresenters";
const char* const CONFERENCE_NODE_FOCUSSED = "focussed";

namespace {

const char* const participantStateWords[] = {"unknown", "initial", "ringing", "connected",
                                             "onHold"};

// The flags of a participant entry that are written only when set, in the order written. Those
// with a text take exactly "true" or "false" when read, and print the text for anything else;
// audioOnly is set by "true" alone.
struct ParticipantFlag
{
    const char* attribute;
    bool ConferenceParticipantListEntry::*field;
    const char* badValueText;
};

const ParticipantFlag participantFlags[] = {
    {"audioOnly", &ConferenceParticipantListEntry::m_audioOnly, nullptr},
    {"audioBad", &ConferenceParticipantListEntry::m_audioBad,
     "expecting attribute value true / false for audioBad but got %*.*s\n"},
    {"audioMuted", &ConferenceParticipantListEntry::m_audioMuted,
     "expecting attribute value true / false for audio_muted but got %*.*s\n"},
    {"encrypted", &ConferenceParticipantListEntry::m_encrypted,
     "expecting attribute value true / false for encrypted but got %*.*s\n"},
    {"unencrypted", &ConferenceParticipantListEntry::m_unencrypted,
     "expecting attribute value true / false for unencrypted but got %*.*s\n"},
    {"rxAudioRemoteMute", &ConferenceParticipantListEntry::m_rxAudioRemoteMute,
     "expecting attribute value true / false for rxAudioRemoteMute but got %*.*s\n"},
    {"rxVideoRemoteMute", &ConferenceParticipantListEntry::m_rxVideoRemoteMute,
     "expecting attribute value true / false for rxVideoRemoteMute but got %*.*s\n"},
    {"recording", &ConferenceParticipantListEntry::m_recording,
     "expecting attribute value true / false for recording but got %*.*s\n"},
};

void readParticipantFlag(ConferenceParticipantListEntry* entry, const ParticipantFlag& flag,
                         const Attribute& a)
{
    if (flag.badValueText == nullptr) {
        entry->*flag.field = isTrue(a.m_value, a.m_valueLength);
    } else if (textIs(a.m_value, a.m_valueLength, "true")) {
        entry->*flag.field = true;
    } else if (textIs(a.m_value, a.m_valueLength, "false")) {
        entry->*flag.field = false;
    } else {
        printNamed(flag.badValueText, a.m_value, a.m_valueLength);
    }
}

// A list element of the set with its server name, left open for the entries.
void writeListHeader(TextBuffer<char>* out, const char* element, const char* serverName)
{
    out->printf("<%s xmlns=\"%s\"", element, ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeAttribute(out, "serverName", serverName);
    out->write('>');
}

void writeGuidEntry(TextBuffer<char>* out, const char* element, const char* attribute,
                    const ZvGuid* guid)
{
    if (!zv_guid_null(guid)) {
        out->printf("<%s %s=\"%G\"/>", element, attribute, guid);
    }
}

const ConferenceGuidEntryReader::Form activeSpeakerForm = {
    "conferenceActiveSpeaker", "activeSpeakerGuid",
    "Unknown attribute %*.*s in conference active speaker list entry\n",
    "Unexpected element when parsing ConferenceActiveSpeaker\n"};

const ConferenceGuidEntryReader::Form activePresenterForm = {
    "conferenceActivePresenter", "activePresenterGuid",
    "Unknown attribute %*.*s in conference active presenter list entry\n",
    "Unexpected element when parsing ConferenceActivePresenter\n"};

const ConferenceGuidEntryReader::Form focussedParticipantForm = {
    "participant", "guid",
    "Unknown attribute %*.*s in conference focussed participant list entry\n",
    "Unexpected element when parsing ConferenceFocussedParticipant\n"};

} // namespace

void conferenceNodeName(char* out, unsigned size, const ZvGuid* conferenceGuid, const char* leaf)
{
    zv_sprintf(out, size, "%s/%G/%s", ZV_SERVER_NAMESPACE_BASE "/management/conferences",
               conferenceGuid, leaf);
}

const char* participantStateToString(PARTICIPANT_STATE state)
{
    unsigned index = unsigned(state);
    return index < sizeof(participantStateWords) / sizeof(participantStateWords[0])
               ? participantStateWords[index]
               : participantStateWords[0];
}

ConferenceParticipantListEntry::ConferenceParticipantListEntry()
    : m_name(), m_uri(), m_jid(), m_guest(false), m_activeGuid(), m_state(PARTICIPANT_STATE_NONE),
      m_audioOnly(false), m_audioMuted(false), m_audioBad(false), m_unencrypted(false),
      m_encrypted(false), m_rxAudioRemoteMute(false), m_rxVideoRemoteMute(false), m_recording(false)
{
}

ConferenceActiveSpeaker::ConferenceActiveSpeaker() : m_guid() {}
ConferenceActivePresenter::ConferenceActivePresenter() : m_guid() {}
ConferenceFocussedParticipant::ConferenceFocussedParticipant() : m_guid() {}

// Writers.

void writeConferenceParticipantListEntry(TextBuffer<char>* out,
                                         const ConferenceParticipantListEntry* entry,
                                         bool withNamespace)
{
    out->printf("<conferenceParticipantListEntry");
    if (withNamespace) {
        out->printf(" xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    }
    writeOptionalAttribute(out, "name", entry->m_name);
    writeAttribute(out, "uri", entry->m_uri);
    writeOptionalAttribute(out, "jid", entry->m_jid);
    if (entry->m_guest) {
        out->printf(" guest=\"true\"");
    }
    writeGuidAttribute(out, "activeGuid", &entry->m_activeGuid);
    if (entry->m_state < PARTICIPANT_STATE_INITIAL || entry->m_state > PARTICIPANT_STATE_ON_HOLD) {
        zv_printf("Unknown participant state %u\n", unsigned(entry->m_state));
    }
    out->printf(" state=\"%s\"", participantStateToString(entry->m_state));
    for (const ParticipantFlag& flag : participantFlags) {
        if (entry->*flag.field) {
            out->printf(" %s=\"true\"", flag.attribute);
        }
    }
    out->printf("/>");
}

void writeConferenceActiveSpeakerListHeader(TextBuffer<char>* out, const char* serverName)
{
    writeListHeader(out, "conferenceActiveSpeakerList", serverName);
}

void writeConferenceActiveSpeakerListEntry(TextBuffer<char>* out,
                                           const ConferenceActiveSpeaker* entry)
{
    writeGuidEntry(out, "conferenceActiveSpeaker", "activeSpeakerGuid", &entry->m_guid);
}

void writeConferenceActiveSpeakerListFooter(TextBuffer<char>* out)
{
    out->printf("</conferenceActiveSpeakerList>");
}

void writeConferenceActivePresenterListHeader(TextBuffer<char>* out, const char* serverName)
{
    writeListHeader(out, "conferenceActivePresenterList", serverName);
}

void writeConferenceActivePresenterListEntry(TextBuffer<char>* out,
                                             const ConferenceActivePresenter* entry)
{
    writeGuidEntry(out, "conferenceActivePresenter", "activePresenterGuid", &entry->m_guid);
}

void writeConferenceActivePresenterListFooter(TextBuffer<char>* out)
{
    out->printf("</conferenceActivePresenterList>");
}

void writeConferenceFocussedParticipantListHeader(TextBuffer<char>* out, const char* serverName)
{
    writeListHeader(out, "conferenceFocussedParticipantList", serverName);
}

void writeConferenceFocussedParticipantListEntry(TextBuffer<char>* out,
                                                 const ConferenceFocussedParticipant* entry)
{
    writeGuidEntry(out, "participant", "guid", &entry->m_guid);
}

void writeConferenceFocussedParticipantListFooter(TextBuffer<char>* out)
{
    out->printf("</conferenceFocussedParticipantList>");
}

// Reading a participant entry.

void readConferenceParticipantListEntry(ConferenceParticipantListEntry* entry,
                                        const Xml::XmlParserClient::ElementAttribute* attributes,
                                        unsigned int attributeCount)
{
    *entry = ConferenceParticipantListEntry();
    for (unsigned i = 0; i < attributeCount; ++i) {
        const Attribute& a = attributes[i];
        if (attributeIs(a, "name")) {
            copyText(entry->m_name, sizeof(entry->m_name), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "uri")) {
            copyText(entry->m_uri, sizeof(entry->m_uri), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "jid")) {
            copyText(entry->m_jid, sizeof(entry->m_jid), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "guest")) {
            entry->m_guest = isTrue(a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "activeGuid")) {
            parseGuid(&entry->m_activeGuid, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "state")) {
            // "unknown" (0) is written for a state we do not know and never read back as one.
            int index = wordIndex(participantStateWords + 1, 4, a.m_value, a.m_valueLength);
            entry->m_state = PARTICIPANT_STATE(index + 1);
            if (index < 0) {
                int n = a.m_valueLength > 1024 ? 1024 : int(a.m_valueLength);
                zv_printf("Unknown attribute value %*.*s for %*.*s in conference participant "
                          "list entry\n",
                          n, n, a.m_value, 5, 5, "state");
            }
        } else {
            bool matched = false;
            for (const ParticipantFlag& flag : participantFlags) {
                if (attributeIs(a, flag.attribute)) {
                    readParticipantFlag(entry, flag, a);
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                printNamed("Unknown attribute %*.*s in conference participant list entry\n",
                           a.m_name, a.m_nameLength);
            }
        }
    }
}

// Entry readers.

// Nothing read yet refuses: an empty payload must not deliver an entry.
ConferenceGuidEntryReader::ConferenceGuidEntryReader(const Form* form)
    : m_form(form), m_guid(), m_error(true)
{
}

void ConferenceGuidEntryReader::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                             const char* name, unsigned long nameLength,
                                             const ElementAttribute* attributes,
                                             unsigned int attributeCount)
{
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                   m_form->element)) {
        m_error = true;
        zv_printf("%s", m_form->foreignElementText);
        return;
    }
    zv_guid_clear(&m_guid);
    m_error = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (!attributeIs(a, m_form->attribute)) {
            printNamed(m_form->unknownAttributeText, a.m_name, a.m_nameLength);
        } else if (!parseGuid(&m_guid, a.m_value, a.m_valueLength)) {
            zv_guid_clear(&m_guid);
        }
    }
}

bool ConferenceGuidEntryReader::get(ZvGuid* guid) const
{
    if (m_error) {
        return false;
    }
    *guid = m_guid;
    return true;
}

ConferenceActiveSpeakerReader::ConferenceActiveSpeakerReader()
    : ConferenceGuidEntryReader(&activeSpeakerForm)
{
}

ConferenceActivePresenterReader::ConferenceActivePresenterReader()
    : ConferenceGuidEntryReader(&activePresenterForm)
{
}

ConferenceFocussedParticipantReader::ConferenceFocussedParticipantReader()
    : ConferenceGuidEntryReader(&focussedParticipantForm)
{
}

} // namespace ZvManagementClientMessages
