// The participants of one running conference, kept for the client-core models: who is in the
// call, in which state and with which media flags (the conference's participantList node), and
// who is speaking, presenting or focussed (the activeSpeakers, activePresenters and focussed
// nodes, followed once the models ask for them).
//
// A participant that a speaker, presenter or focus item names before the participant list has
// delivered it becomes a placeholder entry (state 0, no texts) until the participant list
// delivers it; a placeholder that loses its last flag is removed.
//
// How to use (the models' participant list does this, one list per conference instance):
// 1. list = createParticipantList(handler, &instanceGuid, client, pubsubServer, suspended):
//    unless suspended it registers on the participantList node with all past items.
// 2. list->registerForSpeakerAndPresenter(true) follows the three other nodes.
// 3. On the XMPP receive thread the handler hears participantAdded, participantModified and
//    participantRemoved (an entry passed to participantRemoved is deleted when the call
//    returns).
// 4. list->suspend(true) deregisters everything; suspend(false) registers again, and once all
//    past participants have arrived, those that left meanwhile are reported removed.
// 5. list->destroy() suspends and deletes the list (entries are not reported).
#pragma once

#include "client_core/zv_control/list_support.h"
#include "client_core/zv_control/participant_list_extras.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/conference_item_receivers.h"

#include <map>
#include <memory>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class ParticipantListEntryInterface
{
public:
    virtual ~ParticipantListEntryInterface() = default;
    // The texts copy with truncation and return true when the text is not empty.
    virtual bool getName(char* out, unsigned long size) const = 0;
    virtual void getGuid(ZvGuid* out) const = 0;
    virtual bool getUri(char* out, unsigned long size) const = 0;
    virtual bool getJid(char* out, unsigned long size) const = 0;
    virtual bool isGuest() const = 0;
    virtual bool isSpeaking() const = 0;
    virtual bool isPresenting() const = 0;
    virtual bool isFocused() const = 0;
    virtual bool isMuted() const = 0;
    virtual bool isAudioRemotelyBlocked() const = 0;
    virtual bool isVideoRemotelyBlocked() const = 0;
    virtual bool isBadAudio() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isAudioOnly() const = 0;
    virtual ZvManagementClientMessages::PARTICIPANT_STATE getState() const = 0;
    // 0: the record said neither; 1: unencrypted; 2: encrypted only.
    virtual int isEncrypted() const = 0;
};

class ParticipantListInterface
{
public:
    // Suspends, then deletes the list.
    virtual void destroy() = 0;
    virtual void suspend(bool suspended) = 0;
    virtual void registerForSpeakerAndPresenter(bool enable) = 0;
    virtual ~ParticipantListInterface() = default;
};

// Implemented by the models' participant list; called on the XMPP receive thread.
class ParticipantListEventHandler
{
public:
    virtual ~ParticipantListEventHandler() = default;
    virtual void participantAdded(ParticipantListEntryInterface* entry) = 0;
    virtual void participantRemoved(ParticipantListEntryInterface* entry) = 0;
    virtual void participantModified(ParticipantListEntryInterface* entry) = 0;
};

class ParticipantListEntry : public ParticipantListEntryInterface
{
public:
    // A participant the participant list delivered.
    explicit ParticipantListEntry(
        const ZvManagementClientMessages::ConferenceParticipantListEntry* record);
    // A placeholder for a participant that only an extras node has named so far.
    explicit ParticipantListEntry(const ZvGuid* guid);

    bool getName(char* out, unsigned long size) const override;
    void getGuid(ZvGuid* out) const override;
    bool getUri(char* out, unsigned long size) const override;
    bool getJid(char* out, unsigned long size) const override;
    bool isGuest() const override { return m_record.m_guest; }
    bool isSpeaking() const override { return m_speaking; }
    bool isPresenting() const override { return m_presenting; }
    bool isFocused() const override { return m_focused; }
    bool isMuted() const override { return m_record.m_audioMuted; }
    bool isAudioRemotelyBlocked() const override { return m_record.m_rxAudioRemoteMute; }
    bool isVideoRemotelyBlocked() const override { return m_record.m_rxVideoRemoteMute; }
    bool isBadAudio() const override { return m_record.m_audioBad; }
    bool isRecording() const override { return m_record.m_recording; }
    bool isAudioOnly() const override { return m_record.m_audioOnly; }
    ZvManagementClientMessages::PARTICIPANT_STATE getState() const override
    {
        return m_record.m_state;
    }
    int isEncrypted() const override;

    // Takes a newer record from the participant list; the extras flags stay.
    void setRecord(const ZvManagementClientMessages::ConferenceParticipantListEntry* record);
    // Each sets its flag and returns true when the entry is then a placeholder with none of
    // the three flags (so that it may be removed).
    bool setActiveSpeaker(bool speaking);
    bool setActivePresenter(bool presenting);
    bool setFocusedParticipant(bool focused);
    bool setExtrasFlag(EXTRAS_NODE node, bool value);
    bool hasExtrasFlag(EXTRAS_NODE node) const;
    bool isPlaceholder() const { return m_placeholder; }

    bool m_listed;    // named by the extras item being read
    bool m_confirmed; // delivered by the participant list since the last resume

private:
    bool unusedPlaceholder() const;

    ZvManagementClientMessages::ConferenceParticipantListEntry m_record;
    // Created by an extras node and not yet delivered by the participant list. Kept apart from
    // the state, so that a delivered participant whose state word was unknown (state 0) is
    // never taken for a placeholder and removed.
    bool m_placeholder;
    bool m_speaking;
    bool m_presenting;
    bool m_focused;
};

// The control client's participant list: the server's list of one conference, which the models'
// list of the same name (ClientCore::Models::ParticipantList) follows.
class ParticipantList : public ParticipantListInterface,
                        private ZvManagementClientMessages::ConferenceParticipantListReceiver
{
public:
    ParticipantList(ParticipantListEventHandler* handler, const ZvGuid* conference,
                    ::Xmpp::CommonInterface* client, const char* pubsubServer, bool suspended);
    // Suspends and deletes the extras receiver and deletes every entry without reporting it;
    // the list must be suspended first (destroy() does it).
    ~ParticipantList() override;

    void destroy() override;
    void suspend(bool suspended) override;
    void registerForSpeakerAndPresenter(bool enable) override;

    ParticipantListEntry* lookupEntryByGuid(const ZvGuid* guid) const;
    // Not supported: prints a line and returns null.
    ParticipantListEntry* lookupEntryByUri(const char* uri) const;
    // Reports every entry removed and deletes them all.
    void clear();
    // Prints the whole list when the control client's console logging is on.
    void print() const;

    // From the extras receiver, on the XMPP receive thread.
    void extrasEntryReceived(EXTRAS_NODE node, const ZvGuid* guid);
    void extrasItemComplete(EXTRAS_NODE node);

private:
    typedef std::map<ZvGuid, std::unique_ptr<ParticipantListEntry>, GuidLess> EntryMap;

    // The participant list node's receiver callbacks.
    void participantAdded(
        const ZvManagementClientMessages::ConferenceParticipantListEntry* record) override;
    void participantRemoved(const ZvGuid* activeGuid) override;
    void allParticipantsReceived() override;

    void remove(EntryMap::iterator at);

    bool m_suspended;
    ZvGuid m_conference;
    EntryMap m_entries;
    ParticipantListEventHandler* m_handler;
    std::unique_ptr<ZvParticipantListExtrasReceiver> m_extras;
};

ParticipantListInterface* createParticipantList(ParticipantListEventHandler* handler,
                                                const ZvGuid* conference,
                                                ::Xmpp::CommonInterface* client,
                                                const char* pubsubServer, bool suspended);

} // namespace ZvControl
} // namespace ClientCore
