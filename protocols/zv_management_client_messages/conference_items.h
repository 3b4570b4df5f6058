// ZvManagementClientMessages: the items the server publishes on the nodes of a running
// conference. The participant list (one conferenceParticipantListEntry per participant, item id =
// the participant's active GUID), and the active speakers, active presenters and focussed
// participant lists (one list element per item, entries naming participants by active GUID).
// The receivers of the participant list and the message board are in
// conference_item_receivers.h.
//
// How to use:
// 1. The node of a conference is conferenceNodeName(out, size, conferenceGuid, leaf) with one of
//    the CONFERENCE_NODE_* leaves.
// 2. Writers append an item's XML; a list item is its header, one entry per record, its footer.
// 3. The entry readers read one list entry element; getEntry copies the GUID out.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

// The leaves of a conference's nodes: ZV_SERVER_NAMESPACE_BASE "/management/conferences/<guid>/
// <leaf>".
extern const char* const CONFERENCE_NODE_PARTICIPANT_LIST;
extern const char* const CONFERENCE_NODE_MESSAGE_BOARD;
extern const char* const CONFERENCE_NODE_ACTIVE_SPEAKERS;
extern const char* const CONFERENCE_NODE_ACTIVE_PRESENTERS;
extern const char* const CONFERENCE_NODE_FOCUSSED;

// Writes the node name of a conference into out (cut to fit, always terminated).
void conferenceNodeName(char* out, unsigned size, const ZvGuid* conferenceGuid, const char* leaf);

enum PARTICIPANT_STATE : int32_t {
    PARTICIPANT_STATE_NONE = 0, // written as "unknown", never read
    PARTICIPANT_STATE_INITIAL = 1,
    PARTICIPANT_STATE_RINGING = 2,
    PARTICIPANT_STATE_CONNECTED = 3,
    PARTICIPANT_STATE_ON_HOLD = 4,
};

// The state word; "unknown" for a value outside 1-4.
const char* participantStateToString(PARTICIPANT_STATE state);

struct ConferenceParticipantListEntry
{
    ConferenceParticipantListEntry();

    char m_name[256];
    char m_uri[256];
    char m_jid[257];
    bool m_guest;
    ZvGuid m_activeGuid;
    PARTICIPANT_STATE m_state;
    bool m_audioOnly;
    bool m_audioMuted;
    bool m_audioBad;
    bool m_unencrypted;
    bool m_encrypted;
    bool m_rxAudioRemoteMute;
    bool m_rxVideoRemoteMute;
    bool m_recording;
};

struct ConferenceActiveSpeaker
{
    ConferenceActiveSpeaker();
    ZvGuid m_guid;
};

struct ConferenceActivePresenter
{
    ConferenceActivePresenter();
    ZvGuid m_guid;
};

struct ConferenceFocussedParticipant
{
    ConferenceFocussedParticipant();
    ZvGuid m_guid;
};

// Writers. The participant entry carries xmlns only when withNamespace is set (an entry written
// inside an element of the set inherits it).

void writeConferenceParticipantListEntry(TextBuffer<char>* out,
                                         const ConferenceParticipantListEntry* entry,
                                         bool withNamespace);

void writeConferenceActiveSpeakerListHeader(TextBuffer<char>* out, const char* serverName);
// Writes nothing for an all-zero GUID.
void writeConferenceActiveSpeakerListEntry(TextBuffer<char>* out,
                                           const ConferenceActiveSpeaker* entry);
void writeConferenceActiveSpeakerListFooter(TextBuffer<char>* out);

void writeConferenceActivePresenterListHeader(TextBuffer<char>* out, const char* serverName);
void writeConferenceActivePresenterListEntry(TextBuffer<char>* out,
                                             const ConferenceActivePresenter* entry);
void writeConferenceActivePresenterListFooter(TextBuffer<char>* out);

void writeConferenceFocussedParticipantListHeader(TextBuffer<char>* out, const char* serverName);
void writeConferenceFocussedParticipantListEntry(TextBuffer<char>* out,
                                                 const ConferenceFocussedParticipant* entry);
void writeConferenceFocussedParticipantListFooter(TextBuffer<char>* out);

// Reads the attributes of one conferenceParticipantListEntry element into entry (cleared
// first). Values that do not match print a line and leave their field as it was; the entry is
// delivered all the same.
void readConferenceParticipantListEntry(ConferenceParticipantListEntry* entry,
                                        const Xml::XmlParserClient::ElementAttribute* attributes,
                                        unsigned int attributeCount);

// Entry readers: each is handed one entry element (of the list's payload). The element clears
// the GUID and the error flag and reads the GUID attribute; a missing or malformed GUID gives an
// all-zero GUID and the entry is still accepted. Any other element, a child of the entry
// included, refuses the entry, and so does a reader that was given no element.
class ConferenceGuidEntryReader : public Xml::XmlParserClient
{
public:
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void payloadComplete() override {}
    void payloadAborted() override {}

    // The entry element, its GUID attribute and the two diagnostic lines.
    struct Form
    {
        const char* element;
        const char* attribute;
        const char* unknownAttributeText;
        const char* foreignElementText;
    };

protected:
    explicit ConferenceGuidEntryReader(const Form* form);
    bool get(ZvGuid* guid) const;

private:
    const Form* m_form;
    ZvGuid m_guid;
    bool m_error;
};

class ConferenceActiveSpeakerReader : public ConferenceGuidEntryReader
{
public:
    ConferenceActiveSpeakerReader();
    bool getEntry(ConferenceActiveSpeaker* entry) const { return get(&entry->m_guid); }
};

class ConferenceActivePresenterReader : public ConferenceGuidEntryReader
{
public:
    ConferenceActivePresenterReader();
    bool getEntry(ConferenceActivePresenter* entry) const { return get(&entry->m_guid); }
};

class ConferenceFocussedParticipantReader : public ConferenceGuidEntryReader
{
public:
    ConferenceFocussedParticipantReader();
    bool getEntry(ConferenceFocussedParticipant* entry) const { return get(&entry->m_guid); }
};

} // namespace ZvManagementClientMessages
