// ModelHub: the hub as its models see it. UserModels derives from it; the model classes reach
// their hub through this part only, so that the hub's own header (user_models.h), with the
// server session and the list receivers, stands above the models it includes.
//
// It holds what the models read and change themselves under the events mutex (the mutex, the
// hub's event queue, the model sets and maps, the standing lists, the active call, endpoint and
// pairing session, the XMPP client, the servers) and declares the hub's services they call
// (lookups, creation, the active state, queuing a hub event, the shutdown check), which
// UserModels implements.
#pragma once

#include "client_core/branding/branding_data.h"
#include "client_core/models/contact_method_type.h"
#include "client_core/models/model_event.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct ZvGuid;
struct ZvMutex;

namespace Xmpp {
class ClientInterface;
}

namespace ZvManagementClientMessages {
struct UserProfile;
}

namespace ClientCore {
namespace Media {
class MediaFactoryInterface;
}
namespace Xmpp {
class ClientStateInterface;
class RosterListInterface;
} // namespace Xmpp
namespace ZvControl {
class ContactListInterface;
class DeviceList;
} // namespace ZvControl

namespace Models {

class ActivityList;
class Call;
class Contact;
class ContactIndex;
class ContactList;
class ContactMethod;
class GenericEndpoint;
class LocalVideoSourceList;
class MeetRoom;
class Model;
class PairingSession;
class ServerObject;
class ServerObjectList;
class SipEndpoint;
class Tavrin;
class UserModels;
class Whiteboard;
struct CallScheduleParameters;
struct MeetRoomCreateParameters;
struct PairingSessionCreateParameters;
struct ReferenceDetails;

enum MUTE_STATE {
    MUTE_STATE_DISABLED_FOR_ENDPOINT = 0,
    MUTE_STATE_UNMUTED = 1,
    MUTE_STATE_MUTED = 2,
};

class ModelHub
{
public:
    static const uint32_t CANARY_ALIVE = 0x12345678;
    static const uint32_t CANARY_DEAD = 0x00DEAD00;

    ModelHub(const ModelHub&) = delete;
    ModelHub& operator=(const ModelHub&) = delete;

    // The hub proper, which every ModelHub is (defined in user_models.cpp): what the desktop's
    // model factories (createCall and the like) take.
    UserModels* getUserModels();

    virtual void deletingObject() = 0;
    virtual void doneDeletingObject() = 0;
    virtual std::string performTranslation(const std::string& text) const = 0;

    // Finding and creating models (UserModels tells which lock each needs).
    virtual ServerObject* findServerObjectByActiveGuid(const ZvGuid* guid) = 0;
    virtual ServerObject* findServerObjectByActiveGuid(const ZvGuid* guid,
                                                       std::set<ServerObject*>* objects) = 0;
    virtual ServerObject* findServerObjectByConfiguredGuid(const ZvGuid* guid,
                                                           std::set<ServerObject*>* objects) = 0;
    virtual MeetRoom* findMeetroomByGuid(const ZvGuid* guid) = 0;
    virtual MeetRoom* findOrCreateMeetroomByGuid(const ReferenceDetails& details,
                                                 const ZvGuid* guid) = 0;
    virtual PairingSession* findPairingSessionByGuid(const ZvGuid& guid) = 0;
    virtual Tavrin* lookupTavrinByJid(const ReferenceDetails& details, const std::string& jid) = 0;
    virtual Tavrin* findOrLookupTavrinByJid(const ReferenceDetails& details,
                                            const std::string& jid) = 0;
    virtual void sendPendingTavrinLookups() = 0;
    // The generic endpoint of a tavrin's JID, or null.
    virtual GenericEndpoint* findTavrinEndpointByJid(const std::string& jid) = 0;
    virtual Model* scheduleCall(const ReferenceDetails& details,
                                const CallScheduleParameters* parameters) = 0;
    virtual MeetRoom* createMeetRoom(const ReferenceDetails& details,
                                     const MeetRoomCreateParameters* parameters = nullptr) = 0;
    virtual PairingSession*
    createPairingSession(const ReferenceDetails& details,
                         const PairingSessionCreateParameters* parameters) = 0;
    virtual Whiteboard* createWhiteboard(const ReferenceDetails& details) = 0;
    virtual Contact* findContact(CONTACT_METHOD_TYPE type, const char* address,
                                 unsigned long length, ContactMethod** matching) = 0;
    virtual Contact* findOrCreateContact(const ReferenceDetails& details, CONTACT_METHOD_TYPE type,
                                         const char* address, unsigned long length, uint32_t source,
                                         ContactMethod** matching, const char* displayName) = 0;

    // What a model gives up with the events mutex held but must delete without it (deleting
    // it waits for network threads that take the mutex): deleted when the deletion bracket
    // ends (doneDeletingObject) or with the hub.
    class Retired
    {
    public:
        virtual ~Retired() = default;
    };
    // Events mutex held; takes ownership.
    void retire(Retired* object) { m_retired.push_back(object); }
    // Events mutex held; takes ownership: deleted only with the hub (for what a network thread
    // may still call after its owner went).
    void keepUntilDestroyed(Retired* object) { m_kept.push_back(object); }
    // Events mutex not held: deletes what was retired so far (the deletion bracket does the
    // same at its end).
    void flushRetired();

    // Accessors (no lock, no event).
    Contact* getSelfContact() const { return m_selfContact; }
    ContactList* getContactList() const { return m_contactList; }
    ContactList* getRecentContactsList() const { return m_recentContactsList; }
    ActivityList* getActivityList() const { return m_activityList; }
    bool runningAsGuest() const { return m_guest; }
    void getManagementServerAddress(char* out, unsigned long size) const;
    virtual void getUserProfile(ZvManagementClientMessages::UserProfile* out) const = 0;
    MUTE_STATE audioMuted() const { return m_audioMuteStatus; }
    MUTE_STATE videoMuted() const { return m_videoMuteStatus; }
    virtual void muteVideo(bool mute) = 0;
    // Takes the events mutex.
    bool lowTrafficInForce() const;
    // The message boards' read state, published on the user's personal node (UI thread).
    virtual void writeMessageBoardReadState() = 0;
    ::Xmpp::ClientInterface* getXmppClient() const { return m_xmppClient; }

    // The active call and endpoint (UI thread).
    virtual bool setActiveCall(Call* call) = 0;
    Call* getActiveCall(bool* setByThisClient) const;
    virtual bool setActiveEndpoint(SipEndpoint* endpoint) = 0;
    // The list models (events mutex held).
    virtual void addToAppropriateList(SipEndpoint* endpoint) = 0;

    // Branding (no lock).
    void getBrandingOptions(Branding::BrandingData* out) const { *out = m_brandingOptions; }
    void setBrandingOptions(const Branding::BrandingData& options) { m_brandingOptions = options; }

protected:
    // Made and deleted only as a UserModels: both are defined in user_models.cpp, which sees
    // the contact index whole.
    ModelHub(ZvMutex* eventsMutex, ::Xmpp::ClientInterface* xmppClient,
             ClientCore::Media::MediaFactoryInterface* mediaFactory, uint8_t participationMarker,
             bool useGenericEndpointList);
    ~ModelHub();

    // The model classes keep the hub's sets, maps and active state and send with its client
    // and servers.
    friend class Model;
    friend class Contact;
    friend class ContactCreator;
    friend class ContactList;
    friend class ServerObject;
    friend class Call;
    friend class CallCreator;
    friend class CallInfoForwarder;
    friend class CallParticipation;
    friend class ConferenceInviteRetriever;
    friend class ParticipantInvitor;
    friend class ParticipantList;
    friend class LocalVideoSource;
    friend class LocalVideoSourceList;
    friend class ConferenceJoinObject;
    friend class MediaStream;
    friend class ServerObjectList;
    friend class RecentCall;
    friend class ScheduledCall;
    friend class CallScheduler;
    friend class ActivityList;
    friend class ActivityListItem;
    friend class MessageBoard;
    friend class MessageBoardMessage;
    friend class MessageBoardWallLink;
    friend class MeetRoom;
    friend class MeetRoomCreator;
    friend class MeetRoomParticipantInvitor;
    friend class MeetRoomList;
    friend class MeetRoomParticipant;
    friend class WhiteboardSidekit;
    friend class Whiteboard;
    friend class WhiteboardCreator;
    friend class MeetRoomActivityFeed;
    friend class File;
    friend class FileCreator;
    friend class FileSidekit;
    friend class SipEndpoint;
    friend class SipEndpointCreator;
    friend class GenericEndpoint;
    friend class Tavrin;
    friend class TavrinCreator;
    friend class TavrinList;
    friend class PairingSession;
    friend class PairingSessionLookup;
    friend class PairingParticipantForwarder;

    // Events mutex held; called after every model destruction and every session step.
    virtual void refreshDestroy() = 0;
    // Events mutex held.
    virtual void queueEvent(ModelEvent* event) = 0;
    // A copy taken under the events mutex (hello answers change it on network threads).
    std::string managementServer() const;
    // Events mutex held: where meetroom wall requests go (the meetroom list's server, else the
    // management server).
    virtual std::string meetroomRequestServer() const = 0;
    // Events mutex held: the meetroom map from GUID text.
    virtual void enterMeetroom(MeetRoom* meetroom) = 0;
    virtual void leaveMeetroom(MeetRoom* meetroom) = 0;
    // With signal: takes the events mutex and queues the changes; without: stores them.
    virtual void refreshMuteStatus(bool signal) = 0;

    bool m_destroying = false;
    bool m_initialising = true;
    ZvMutex* m_eventsMutex;
    ModelEventQueue m_events;
    std::set<Model*> m_models;
    ::Xmpp::ClientInterface* m_xmppClient;
    ClientCore::Media::MediaFactoryInterface* m_mediaFactory;
    uint8_t m_participationMarker;
    char m_managementServer[256];
    char m_controlServer[256];
    char m_serverStatusServer[256];
    Branding::BrandingData m_brandingOptions;
    // Standing models.
    ServerObjectList* m_callList = nullptr;
    ServerObjectList* m_resourceList = nullptr;
    ServerObjectList* m_sipEndpointList = nullptr;
    ServerObjectList* m_endpointList = nullptr;
    ContactList* m_contactList = nullptr;
    ContactList* m_recentContactsList = nullptr;
    Contact* m_selfContact = nullptr;
    LocalVideoSourceList* m_localVideoSourceList = nullptr;
    ActivityList* m_activityList = nullptr;
    // Server-side list objects.
    ZvControl::DeviceList* m_deviceList = nullptr;
    ZvControl::ContactListInterface* m_favouritesList = nullptr;
    // Set once construction has created it; the receive thread may already call back.
    std::atomic<ClientCore::Xmpp::RosterListInterface*> m_rosterList{nullptr};
    ClientCore::Xmpp::ClientStateInterface* m_clientState = nullptr;
    bool m_lowTrafficInForce = false;
    MUTE_STATE m_audioMuteStatus = MUTE_STATE_UNMUTED;
    MUTE_STATE m_videoMuteStatus = MUTE_STATE_UNMUTED;
    // Model sets.
    std::set<ServerObject*> m_calls;
    std::set<ServerObject*> m_sipEndpoints;
    std::set<ServerObject*> m_genericEndpoints;
    std::set<Contact*> m_contacts;
    // The contacts by address; made when the first contact gains a method.
    std::unique_ptr<ContactIndex> m_contactIndex;
    std::map<std::string, Tavrin*> m_tavrins;                 // by JID
    std::map<std::string, PairingSession*> m_pairingSessions; // by GUID text
    std::vector<Retired*> m_retired;
    std::vector<Retired*> m_kept;
    SipEndpoint* m_activeEndpoint = nullptr;
    bool m_activeEndpointSetByThisClient = false;
    Call* m_activeCall = nullptr;
    bool m_activeCallSetByThisClient = false;
    PairingSession* m_activePairingSession = nullptr;
    char m_clientName[256];
    char m_version[256];
    bool m_guest = false;
    uint32_t m_serverProtocol = 0;
    int32_t m_standingModelCount = 0;
    bool m_useGenericEndpointList;
    uint32_t m_canary = CANARY_ALIVE;
};

} // namespace Models
} // namespace ClientCore
