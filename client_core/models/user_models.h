// UserModels: the hub that owns every core model of the signed-in user. The server's lists, the
// roster, presence and messages, the shared client state, the server-status feed and the media
// layer's notifications arrive here; the hub holds m_eventsMutex, the lock of all model state,
// keeps a queue of its own hub-level events and decides when all models are gone after a
// sign-out.
//
// How to use (the desktop layer):
// 1. hub = createModels(&parameters) once; the owner's event() hears of every hub event.
// 2. xmppConnectionUp() once the XMPP session is established: the server session starts
//    (pre-hello, hello, keepalive, TURN, server status).
// 3. On the UI thread, processEvent() until it returns null after each event(); delete what it
//    returns between deletingObject() and doneDeletingObject().
// 4. xmppConnectionDown(reason) on a connection loss; NoMoreModelsEvent follows once every
//    session model is gone and no session step is in flight (allModelsDestroyed()).
// 5. destroy() once all models are gone: DestroyedEvent follows, and processing it deletes the
//    hub.
// Network threads enter through the handler interfaces below; they only queue events. Lock
// order: m_eventsMutex, then the destroying mutex.
#pragma once

// The control client's headers name the XMPP stack as "Xmpp::" from inside ClientCore: they
// come before anything that opens ClientCore::Xmpp.
#include "client_core/zv_control/conference_list.h"
#include "client_core/zv_control/contact_list.h"
#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/control_setup.h"
#include "client_core/zv_control/device_list.h"
#include "client_core/zv_control/device_list_interface.h"
#include "client_core/zv_control/keepalive_sender.h"
#include "client_core/zv_control/lookups.h"
#include "client_core/zv_control/meetroom_list.h"
#include "client_core/zv_control/pairing_requests.h"
#include "client_core/zv_control/pairing_session.h"
#include "client_core/zv_control/recent_list.h"
#include "client_core/zv_control/server_choice.h"
#include "client_core/zv_control/sip_endpoint_list.h"
#include "client_core/zv_control/turn_diagnostics.h"
#include "client_core/zv_control/user_profile.h"

#include "client_core/branding/branding_data.h"
#include "client_core/media/media_factory.h"
#include "client_core/models/contact_method_type.h"
#include "client_core/models/generic_endpoint.h"
#include "client_core/models/model.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_status_monitor.h"
#include "client_core/models/tavrin.h"
#include "client_core/xmpp/roster_list_interface.h"
#include "client_core/zv_control/shared_client_state.h"
#include "protocols/xmpp/xmpp_presence.h"
#include "protocols/zv_management_client_messages/hello_messages.h"
#include "protocols/zv_management_client_messages/turn_server_messages.h"
#include "protocols/zv_meetroom_messages/meetroom_response_handlers.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ZvTimerSystem;
struct ZvMutex;
struct ZvNativeMutexImplementation;
struct ZvNativeCondImplementation;

namespace Xmpp {
class ClientInterface;
}

namespace ClientCore {
namespace ZvControl {
class ContactListInterface;
class DeviceList;
class MeetroomList;
class SipEndpointList;
struct ControlHandlers;
} // namespace ZvControl

namespace Models {

class ActivityList;
class Call;
class Contact;
class ContactCreator;
class ContactIndex;
class ContactList;
class ContactMethod;
class LocalVideoSource;
class LocalVideoSourceList;
class MeetRoom;
class MeetRoomList;
struct MeetRoomCreateParameters;
class PairingSession;
class RecentCall;
class ServerObject;
class ServerObjectList;
class SipEndpoint;
class Tavrin;
class TavrinList;
class Whiteboard;
struct CallCreateParameters;
struct EndpointCreateParameters;
struct PairingSessionCreateParameters;
struct CallScheduleParameters;
struct SipEndpointCreateParameters;
struct TavrinLookupParameters;

// Filled by the desktop layer; copied by the hub.
struct ModelCreateParameters
{
    uint8_t participationMarker;
    ModelEventHandler* eventHandler;
    // Optional text translator; null in this program.
    class Translator
    {
    public:
        virtual ~Translator() = default;
        virtual std::string translate(const std::string& text) const = 0;
    } * translator;
    ::Xmpp::ClientInterface* xmppClient;
    ClientCore::Xmpp::RosterListDataStore* rosterDataStore;
    ClientCore::Media::MediaFactoryInterface* mediaFactory;
    // Null: the hub creates and owns one.
    ZvTimerSystem* timerSystem;
    const void* userContext;
    char localContactName[256];
    bool dummyVideoSource;
    char clientName[256];
    char version[256];
    bool useGenericEndpointList;
};

class UserModels : public ModelHub,
                   ZvControl::ConferenceListEventHandler,
                   ZvControl::MeetroomListEventHandler,
                   ZvControl::TavrinListEventHandler,
                   ZvControl::DeviceListEventHandler,
                   ZvControl::HelloResponseEventHandler,
                   ZvControl::KeepaliveEventHandler,
                   ZvControl::PairingSessionEventHandler,
                   ZvControl::PreHelloResponseEventHandler,
                   ZvControl::RecentListEventHandler,
                   ZvControl::SipEndpointListEventHandler,
                   ZvControl::UserProfileEventHandler,
                   ::Xmpp::PresenceEventHandler,
                   ::Xmpp::MessageEventHandler,
                   ClientCore::Xmpp::RosterListEventHandler,
                   ClientCore::Media::AudioEventHandler,
                   ClientCore::Media::VideoEventHandler,
                   ClientCore::Xmpp::ClientStateEventHandler,
                   ClientCore::Xmpp::ServerStatusEventHandler
{
public:
    // Keepalive periods asked for in the hello and handed to the keepalive sender (seconds).
    static const int KEEPALIVE_SECONDS = 30;
    static const int LOW_TRAFFIC_KEEPALIVE_SECONDS = 600;

    explicit UserModels(const ModelCreateParameters* parameters);

    // Creation and teardown.
    void destroy();
    // Takes the events mutex: session steps on network threads change the flag.
    bool allModelsDestroyed() const;
    bool connectionLost() const override { return m_connectionLost; }
    void deletingObject() override;
    void doneDeletingObject() override;
    // True with the destroying mutex kept locked (unlockDestroyingMutex when done); false when
    // the hub is being destroyed.
    bool waitForInitialisationCompleteAndCheckDestroying();
    // Waits without any lock of the models held: the constructor takes the events mutex.
    void waitForInitialisationComplete();
    void unlockDestroyingMutex();
    void iMustHaveEventsMutexLocked() const;
    void iMustNotHaveEventsMutexLocked() const;
    void signalErrorToOwner(const char* file, unsigned line, const char* message) const;
    std::string performTranslation(const std::string& text) const override;
    // UI thread: the next hub event to hand to the UI, or null.
    ModelEvent* processEvent();
    void writeDebug(TextWriter* writer) const;

    // The server session.
    void xmppConnectionUp();
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason);
    void getTurnServerAutomatically(bool automatically);
    bool getTurnServerConfiguration(ZvManagementClientMessages::TurnServerResponse* out) const;
    void setLowTraffic(bool requested);
    void runWakeupTasks(int seconds);

    // Finding and creating models.
    ServerObject* findServerObjectByActiveGuid(const ZvGuid* guid) override;
    ServerObject* findServerObjectByActiveGuid(const ZvGuid* guid,
                                               std::set<ServerObject*>* objects) override;
    ServerObject* findServerObjectByConfiguredGuid(const ZvGuid* guid,
                                                   std::set<ServerObject*>* objects) override;
    ServerObject* findServerObjectByInstanceGuid(const ZvGuid* guid,
                                                 std::set<ServerObject*>* objects);
    MeetRoom* findMeetroomByGuid(const ZvGuid* guid) override;
    MeetRoom* findOrCreateMeetroomByGuid(const ReferenceDetails& details,
                                         const ZvGuid* guid) override;
    PairingSession* findPairingSessionByGuid(const ZvGuid& guid) override;
    Tavrin* findTavrinByJid(const std::string& jid);
    Tavrin* findTavrinByUid(unsigned uid);
    // Events mutex held: a new tavrin (the caller owns the creation reference) whose lookup
    // goes out once the mutex is given back (sendPendingTavrinLookups).
    Tavrin* lookupTavrin(const ReferenceDetails& details, const TavrinLookupParameters* parameters);
    Tavrin* lookupTavrinByJid(const ReferenceDetails& details, const std::string& jid) override;
    Tavrin* lookupTavrinByUid(const ReferenceDetails& details, uint32_t uid);
    // Events mutex held: an existing tavrin referenced for the caller, else lookupTavrin.
    Tavrin* findOrLookupTavrinByJid(const ReferenceDetails& details,
                                    const std::string& jid) override;
    Tavrin* findOrLookupTavrinByUid(const ReferenceDetails& details, uint32_t uid);
    // Events mutex not held: sends the tavrin lookups prepared under it.
    void sendPendingTavrinLookups() override;
    // In the generic endpoint set: a tavrin search by the entry's JID (or the JID text), a
    // SIP search by the entry's configured GUID; null attributes give null.
    GenericEndpoint* findEndpoint(const GenericEndpoint::SearchAttributes* attributes);
    GenericEndpoint* findTavrinEndpointByJid(const std::string& jid) override;
    Call* createCall(const ReferenceDetails& details, const CallCreateParameters* parameters);
    Model* scheduleCall(const ReferenceDetails& details,
                        const CallScheduleParameters* parameters) override;
    SipEndpoint* createSipEndpoint(const ReferenceDetails& details,
                                   const SipEndpointCreateParameters* parameters);
    SipEndpoint* findOrCreateSipEndpoint(const ReferenceDetails& details,
                                         const SipEndpointCreateParameters* parameters);
    // With parameters the meetroom is created on the server at once (MeetRoom::performCreate).
    MeetRoom* createMeetRoom(const ReferenceDetails& details,
                             const MeetRoomCreateParameters* parameters = nullptr) override;
    PairingSession* createPairingSession(const ReferenceDetails& details,
                                         const PairingSessionCreateParameters* parameters) override;
    Whiteboard* createWhiteboard(const ReferenceDetails& details) override;
    GenericEndpoint* createEndpoint(const ReferenceDetails& details,
                                    const EndpointCreateParameters* parameters);

    // The models' doors (model_hub.h) that the sections here do not already hold.
    // HubEvents.
    ZvMutex* eventsMutex() const override { return m_eventsMutex; }
    void forEachQueuedEvent(const std::function<void(ModelEventBase*)>& visit) const override;
    void enterModel(Model* model, bool allowedToBeCreatedWhenever) override;
    void leaveModel(Model* model, bool standingWhileAlive) override;
    bool hubAlive() const override { return m_canary == CANARY_ALIVE; }
    // HubSession.
    ::Xmpp::ClientInterface* getXmppClient() const override { return m_xmppClient; }
    ClientCore::Media::MediaFactoryInterface* mediaFactory() const override
    {
        return m_mediaFactory;
    }
    const char* clientName() const override { return m_clientName; }
    const char* clientVersion() const override { return m_version; }
    uint8_t participationMarker() const override { return m_participationMarker; }
    bool useGenericEndpointList() const override { return m_useGenericEndpointList; }
    bool runningAsGuest() const override { return m_guest; }
    void getBrandingOptions(Branding::BrandingData* out) const override
    {
        *out = m_brandingOptions;
    }
    std::string managementServer() const override;
    void getManagementServerAddress(char* out, unsigned long size) const override;
    bool lowTrafficInForce() const override;
    const char* managementServerHeld() const override { return m_managementServer; }
    const char* controlServer() const override { return m_controlServer; }
    const char* serverStatusServer() const override { return m_serverStatusServer; }
    uint32_t serverProtocol() const override { return m_serverProtocol; }
    bool lowTrafficInForceHeld() const override { return m_lowTrafficInForce; }
    ClientCore::Xmpp::ClientStateInterface* clientState() const override { return m_clientState; }
    ZvControl::DeviceList* deviceList() const override { return m_deviceList; }
    ZvControl::ContactListInterface* favouritesList() const override { return m_favouritesList; }
    ClientCore::Xmpp::RosterListInterface* rosterList() const override { return m_rosterList; }
    // ModelRegistry.
    void enterCall(Call* call) override;
    void leaveCall(Call* call) override;
    void forEachCall(const std::function<void(Call*)>& visit) const override;
    void enterSipEndpoint(SipEndpoint* endpoint) override;
    void leaveSipEndpoint(SipEndpoint* endpoint) override;
    void enterGenericEndpoint(GenericEndpoint* endpoint) override;
    void leaveGenericEndpoint(GenericEndpoint* endpoint) override;
    void enterContact(Contact* contact) override;
    void reindexContact(Contact* contact) override;
    void leaveContact(Contact* contact) override;
    void enterTavrin(const std::string& jid, Tavrin* tavrin) override;
    void leaveTavrin(Tavrin* tavrin) override;
    void enterPairingSession(const std::string& key, PairingSession* session) override;
    void leavePairingSession(const std::string& key, PairingSession* session) override;
    void forgetLocalVideoSourceList(LocalVideoSourceList* list) override;
    // ModelFinder.
    Call* findCallByActiveGuid(const ZvGuid* guid) override;
    ServerObject* findCallEntryByConfiguredGuid(const ZvGuid* guid) override;
    // HubActiveState.
    void forgetActiveCall(Call* call) override;
    void forgetActiveEndpoint(SipEndpoint* endpoint) override;
    void forgetActivePairingSession(PairingSession* session) override;
    // Retirement.
    void retire(Retired* object) override { m_retired.push_back(object); }
    void keepUntilDestroyed(Retired* object) override { m_kept.push_back(object); }
    void flushRetired() override;

    // Accessors (no lock, no event).
    Contact* getServerContact() const { return m_serverContact; }
    ServerObjectList* getCallList() const override { return m_callList; }
    ServerObjectList* getResourceList() const override { return m_resourceList; }
    ServerObjectList* getSipEndpointList() const override { return m_sipEndpointList; }
    ServerObjectList* getEndpointList() const override
    {
        return m_useGenericEndpointList ? m_endpointList : m_sipEndpointList;
    }
    LocalVideoSourceList* getExtendedVideoSources() const override
    {
        return m_localVideoSourceList;
    }
    Contact* getSelfContact() const override { return m_selfContact; }
    ContactList* getContactList() const override { return m_contactList; }
    ContactList* getRecentContactsList() const override { return m_recentContactsList; }
    ActivityList* getActivityList() const override { return m_activityList; }
    MeetRoomList* getMeetRoomList() const { return m_meetRoomList; }
    TavrinList* getTavrinList() const { return m_tavrinList; }
    PairingSession* getActivePairingSession() const override { return m_activePairingSession; }
    const void* getUserContext() const { return m_userContext; }
    uint32_t getLastLogin() const { return m_lastLoginTime; }
    void getUserProfile(ZvManagementClientMessages::UserProfile* out) const override;
    void setUseGenericEndpointList(bool use) { m_useGenericEndpointList = use; }
    void setBrandingOptions(const Branding::BrandingData& options) { m_brandingOptions = options; }
    void rosterListLogging(bool enable);
    void muteAudioSource(bool mute);
    void muteAudioSink(bool mute);
    void muteVideo(bool mute) override;
    uint32_t getServerProtocol() const { return m_serverProtocol; }
    // Session steps in flight (pre-hello or hello, TURN requests); takes the events mutex.
    int32_t getAwaitingHelloResponse() const;
    // Hub events queued for the UI thread and not yet processed; takes the events mutex.
    unsigned getEventCount() const;

    // Server requests with the hub's XMPP client and management server (server_requests file).
    unsigned requestServerDiagnostics(ZvControlMessages::DiagnosticsResponseHandler* handler);
    void endServerDiagnosticsRequest(int handle);
    ZvControl::ConferenceUriLookup*
    lookupConferenceUri(const char* uri,
                        ZvManagementClientMessages::ConferenceUriLookupRequest::LOOKUP_TYPE type,
                        ZvControl::ConferenceUriLookupResponseHandler* handler);
    // The text goes through the brand's partial forward mangling first.
    ZvControl::CorporateDirectoryLookup*
    lookupCorporateDirectory(const char* text, unsigned maxResults,
                             ZvControl::CorporateDirectoryLookupResponseHandler* handler);
    // IQ gets to the management server; false when nothing was sent.
    bool queryMeetroomUri(const char* uri, const MeetRoom* meetroom,
                          ZvMeetroomMessages::UriQueryResponseHandler* handler) const;
    bool queryMeetroomName(const char* name, const MeetRoom* meetroom,
                           ZvMeetroomMessages::UriQueryResponseHandler* handler) const;
    // The message boards' read state, published on the user's personal node (UI thread).
    void writeMessageBoardReadState() override;

    // Contacts (contacts file). The events mutex is held by the caller unless the operation
    // says it locks.
    // The self contact for the user's own bare JID (any letter case), else the first contact
    // in set order with a matching method (type 0 matches every type; length 0: terminated).
    Contact* findContact(CONTACT_METHOD_TYPE type, const char* address, unsigned long length,
                         ContactMethod** matching) override;
    // Locks.
    Contact* findContactByJid(const char* jid);
    // The caller receives a counted core reference; the matching method gains the source bits.
    Contact* findOrCreateContact(const ReferenceDetails& details, CONTACT_METHOD_TYPE type,
                                 const char* address, unsigned long length, uint32_t source,
                                 ContactMethod** matching, const char* displayName) override;
    // For the UI (locks): the type from the URI's scheme when type is unknown; the caller holds
    // the contact through the desktop count only.
    Contact* findOrCreateContact(const ReferenceDetails& details, const char* uri,
                                 ContactMethod** matching, CONTACT_METHOD_TYPE type);
    // A contact with one method; null for an XMPP address that is not a bare JID. The
    // reference belongs to the caller through the desktop count.
    Contact* createContact(const ReferenceDetails& details, CONTACT_METHOD_TYPE type,
                           const char* address, unsigned long length, uint32_t source,
                           const char* displayName);
    // An empty contact in the contact set; the creation reference is the caller's.
    Contact* createContactInternal(const ReferenceDetails& details);
    // For the UI (lock): an empty contact, or one filled from a directory record.
    Contact* createContact(const ReferenceDetails& details);
    Contact* createContact(const ReferenceDetails& details,
                           const ZvManagementClientMessages::DirectoryServiceRecord* record);
    // The first live contact whose contact-list GUIDs hold guid (*byListGuid true) or whose
    // pending GUID is guid (false).
    Contact* findContact(const ZvGuid* guid, bool* byListGuid);
    // Locks. The first live contact with the record's directory key, else with its JID; it is
    // updated from the record under its data-store lock. Null when none.
    Contact* findAndUpdateContact(const ZvManagementClientMessages::DirectoryServiceRecord* record);

    // The active call and endpoint (active file) and the joins by URI or numeric id (calls
    // file). UI thread; the changes themselves arrive through the shared client state.
    bool setActiveCall(Call* call) override;
    // The active call's media (UI thread); nothing happens without an active call.
    void participateWithMedia(bool video, bool audio, void* window, bool* sessionCreated,
                              bool participationType);
    void stopParticipatingWithMedia();
    bool presentWhiteboard(Whiteboard* whiteboard);
    void setLayoutToRemoteEndpoint(bool mainVideo, ZvMessages::Layout layout, bool presentation);
    void presentStream(LocalVideoSource* source);
    bool setActiveEndpoint(SipEndpoint* endpoint) override;
    SipEndpoint* getActiveEndpoint(bool* setByThisClient) const override;
    Call* getActiveCall(bool* setByThisClient) const override;
    MUTE_STATE audioMuted() const override { return m_audioMuteStatus; }
    MUTE_STATE videoMuted() const override { return m_videoMuteStatus; }
    // Leaves the active pairing session and joins the given one; the change arrives from the
    // server.
    bool requestSetActivePairingSession(PairingSession* session);
    // The list models (events mutex held).
    void addToCallList(Call* call);
    void addToAppropriateList(SipEndpoint* endpoint) override;
    void addToEndpointList(ServerObject* endpoint);
    void possiblyRemoveFromEndpointList(ServerObject* endpoint);
    // Only once the endpoint has neither a configured GUID nor an active GUID left.
    void possiblyRemoveFromAppropriateList(SipEndpoint* endpoint);
    // The returned call holds no reference for the caller.
    Call* joinConference(const ZvGuid* configuredGuid, const char* uri, const char* passcode);
    Call* joinConferenceByNumericId(const ZvGuid* configuredGuid, const char* numericId,
                                    const char* passcode);

    // The receiver of the user's contact list on the server (the favourites): its entries
    // find or make their contacts and hold one reference on each.
    class FavouriteListEventHandler : public ZvControl::ContactListEventHandler
    {
    public:
        explicit FavouriteListEventHandler(UserModels* user) : m_user(user) {}
        void contactAdded(const ZvManagementClientMessages::Contact* entry) override;
        void contactRemoved(const ZvGuid* guid) override;

    private:
        UserModels* m_user;
    };

private:
    class TurnServerGetter;
    ~UserModels() override;

    // Events mutex held; called after every model destruction and every session step.
    void refreshDestroy() override;
    // Events mutex held.
    void queueEvent(ModelEvent* event) override;

    // Session machine steps (session file).
    void startPreHello();
    // Events mutex held: the outcome of a counted pre-hello or hello has been processed.
    void endSessionStep();
    void setKeepaliveInterval(int seconds);
    bool startHello(const char* server);
    void startTurnRequest();
    void setLowTrafficImpl(bool on);
    // UI thread, mutex released: after a lost connection (xmppConnectionDown).
    void stopFollowingParticipants();
    void processManagementServerDiscovered(class ManagementServerDiscoveredEvent* event);
    void processNoManagementServer();
    void processPreHelloTimedOut();
    void restartDiscovery();
    void processServerUp();
    void showLastLogin(uint32_t time, const std::string& jid, uint32_t failedCount);
    // Events mutex held: where meetroom wall requests go (the meetroom list's server, else the
    // management server).
    std::string meetroomRequestServer() const override;
    // Events mutex held: the meetroom map from GUID text.
    void enterMeetroom(MeetRoom* meetroom) override;
    void leaveMeetroom(MeetRoom* meetroom) override;
    // Sets every message board's last-seen time to now (no history was ever published).
    void markAllAsRead();
    bool queryMeetroom(const char* text, bool byName, const MeetRoom* meetroom,
                       ZvMeetroomMessages::UriQueryResponseHandler* handler) const;
    void turnAnswered(const ZvManagementClientMessages::TurnServerResponse* response);
    // Active state and media (active file).
    void readMuteStatus();
    bool processActiveStateEvent(ModelEvent* event);
    // With signal: takes the events mutex and queues the changes; without: stores them.
    void refreshMuteStatus(bool signal) override;
    void processUnsetActiveCall(bool setByThisClient);
    void processSetActiveCall(Call* call, bool setByThisClient);
    void processUnsetActiveEndpoint(bool lost, bool setByThisClient);
    void processSetActiveEndpoint(SipEndpoint* endpoint, bool setByThisClient);
    // Whether the JID is this client's full JID.
    bool isThisClient(const char* jid) const;
    // Events mutex held: the generic endpoint mode's handling of resource and tavrin reports.
    void endpointChanged(ENDPOINT_TYPE type, GenericEndpoint::ZV_CONTROL_EVENT event,
                         const ZvControl::TavrinListEntryInterface* tavrinEntry,
                         const ZvControl::SipEndpointListEntryInterface* resourceEntry);
    // Events mutex held: the hub's reference on an endpoint for a device entry, once.
    void referenceForDevice(ServerObject* object, const ZvGuid* active);
    void releaseForDevice(ServerObject* object, const ZvGuid* active);
    // Events mutex held: the call of a conference-list or device-list entry.
    Call* findCallForDeviceEntry(const ZvControl::DeviceListEntryInterface* entry);
    Call* joinConferenceImpl(const ZvGuid* configuredGuid, const char* uri, const char* numericId,
                             const char* passcode);

    // ConferenceListEventHandler.
    void conferenceListServerChanged(const char* serverName) override;
    void conferenceAdded(ZvControl::ConferenceListEntryInterface* entry) override;
    void conferenceRemoved(ZvControl::ConferenceListEntryInterface* entry) override;
    void conferenceModified(ZvControl::ConferenceListEntryInterface* entry) override;
    // MeetroomListEventHandler.
    void meetroomListServerChanged(const char* serverName) override;
    void meetroomAdded(ZvControl::MeetroomListEntryInterface* entry) override;
    void meetroomRemoved(ZvControl::MeetroomListEntryInterface* entry) override;
    void meetroomModified(ZvControl::MeetroomListEntryInterface* entry) override;
    // TavrinListEventHandler.
    void tavrinListServerChanged(const char* server) override;
    void tavrinAdded(const ZvControl::TavrinListEntryInterface* entry) override;
    void tavrinRemoved(const ZvControl::TavrinListEntryInterface* entry) override;
    void tavrinModified(const ZvControl::TavrinListEntryInterface* entry) override;
    // DeviceListEventHandler.
    void deviceListServerChanged(const char* serverName) override;
    void deviceAdded(ZvControl::DeviceListEntryInterface* entry) override;
    void deviceRemoved(ZvControl::DeviceListEntryInterface* entry) override;
    void deviceModified(ZvControl::DeviceListEntryInterface* entry) override;
    // HelloResponseEventHandler.
    void helloSuccess(const char* from, unsigned long fromLength,
                      const ZvManagementClientMessages::HelloResponse* response) override;
    void helloFailure(ZvControl::HELLO_FAILURE_REASON reason) override;
    // KeepaliveEventHandler.
    void keepaliveFailure() override;
    // PairingSessionEventHandler.
    void pairingSessionAdded(const ZvTavrinMessages::PairingSession* session) override;
    void pairingSessionRemoved(const ZvTavrinMessages::PairingSession* session) override;
    // PreHelloResponseEventHandler.
    void preHelloServerChosen(const char* server) override;
    void preHelloNoServers(ZvControl::HELLO_FAILURE_REASON reason) override;
    // RecentListEventHandler.
    void recentAdded(const char* itemId,
                     const ZvManagementClientMessages::RecentInvitationListEntry* entry) override;
    // SipEndpointListEventHandler.
    void resourceListServerChanged(const char* serverName) override;
    void resourceAdded(ZvControl::SipEndpointListEntryInterface* entry) override;
    void resourceRemoved(ZvControl::SipEndpointListEntryInterface* entry) override;
    void resourceModified(ZvControl::SipEndpointListEntryInterface* entry) override;
    // UserProfileEventHandler.
    void userProfileReceived(const ZvManagementClientMessages::UserProfile* profile) override;
    // PresenceEventHandler.
    void subscriptionRequest(const char* from, unsigned long fromLength, const char* id,
                             unsigned long idLength) override;
    void presenceReceived(const char* jid, unsigned long jidLength, const char* resource,
                          unsigned long resourceLength, const ::Xmpp::PresenceData* presence,
                          const ::Xmpp::CapsData* caps) override;
    // MessageEventHandler.
    void messageReceived(const char* from, unsigned long fromLength, const char* to,
                         unsigned long toLength, const char* id, unsigned long idLength,
                         ::Xmpp::CHAT_TYPE type, char* body, unsigned long bodyLength,
                         char* subject, unsigned long subjectLength, const char* thread,
                         unsigned long threadLength, long timeStamp) override;
    void chatStateReceived(const char* from, unsigned long fromLength,
                           ::Xmpp::CHAT_STATE state) override;
    // RosterListEventHandler.
    void contactAdded(ClientCore::Xmpp::RosterListEntryInterface* entry) override;
    void contactRemoved(ClientCore::Xmpp::RosterListEntryInterface* entry) override;
    void contactOnline(ClientCore::Xmpp::RosterListEntryInterface* entry) override;
    void contactOffline(ClientCore::Xmpp::RosterListEntryInterface* entry) override;
    void contactModified(ClientCore::Xmpp::RosterListEntryInterface* entry) override;
    void rosterListReceived() override;
    // Once the roster and the roster list both exist: directory contacts join the roster.
    void addDirectoryContactsToRoster();
    // Through the list gate: a roster report for a known contact.
    void updateRosterContact(ClientCore::Xmpp::RosterListEntryInterface* entry, bool onlyOnRoster);
    // AudioEventHandler, VideoEventHandler.
    void audioMuteChange(bool muted) override;
    void audioVolumeChanged(uint8_t volume) override;
    void audioEchoStatus(bool echo) override;
    void videoMuteChange(bool muted) override;
    // ClientStateEventHandler.
    void activeEndpointChanged(const ClientCore::Xmpp::ActiveEndpointState* state) override;
    void activeCallRemoved(const ClientCore::Xmpp::ActiveCallState* state,
                           const char* setBy) override;
    void activeCallAdded(const ClientCore::Xmpp::ActiveCallState* state,
                         const char* setBy) override;
    void activeCallModified(const ClientCore::Xmpp::ActiveCallState* state,
                            const char* setBy) override;
    void callParticipationRemoved(const ClientCore::Xmpp::ParticipationState* state) override;
    void callParticipationAdded(const ClientCore::Xmpp::ParticipationState* state) override;
    void callParticipationModified(const ClientCore::Xmpp::ParticipationState* state) override;
    void meetroomMessageBoardRead(const ZvGuid* guid, long timestamp) override;
    void conferenceMessageBoardRead(const ZvGuid* guid, long timestamp) override;
    // ServerStatusEventHandler.
    void serverUp() override;
    void serverDown() override;

    static const uint32_t CANARY_ALIVE = 0x12345678;
    static const uint32_t CANARY_DEAD = 0x00DEAD00;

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
    bool m_waitingForNoMoreModels;
    bool m_signalledDestroyed;
    ZvNativeCondImplementation* m_initialisationCondition;
    ZvNativeMutexImplementation* m_destroyingMutex;
    bool m_allModelsDestroyed;
    int32_t m_awaitingHelloResponse;
    // The pre-hello or hello steps among m_awaitingHelloResponse (the rest are TURN requests).
    int32_t m_sessionStepsCounted;
    int m_keepaliveInterval; // last handed to the keepalive sender
    bool m_connectionLost;
    uint32_t m_lastLoginTime;
    ZvTimerSystem* m_timerSystem;
    bool m_ownsTimerSystem; // made by the hub; kept for the process (keepalive timer)
    ZvControl::PreHelloSender* m_preHelloSender;
    ZvControl::KeepaliveSender* m_keepaliveSender;
    ModelEventHandler* m_eventHandler;
    const void* m_userContext;
    const ModelCreateParameters::Translator* m_translator;
    char m_meetroomServer[256];
    char m_serverStatusNode[256];
    bool m_getTurnAutomatically;
    bool m_turnKnown;
    ZvManagementClientMessages::TurnServerResponse m_turnConfiguration;
    // Standing models (the models' own are in ModelHub).
    Contact* m_serverContact;
    MeetRoomList* m_meetRoomList;
    TavrinList* m_tavrinList;
    // Server-side list objects.
    ZvControl::ConferenceListInterface* m_conferenceListReceiver;
    ZvControl::SipEndpointList* m_resourceListReceiver;
    ZvControl::MeetroomList* m_meetroomListReceiver;
    ZvControl::RecentListInterface* m_recentList;
    FavouriteListEventHandler* m_favouritesHandler = nullptr;
    ZvControl::UserProfileInterface* m_userProfileReceiver;
    ZvControl::PairingSessionInterface* m_pairingSessionReceiver;
    ZvControl::TavrinListInterface* m_tavrinListReceiver;
    ClientCore::Xmpp::ServerStatusMonitor* m_serverStatusMonitor;
    ZvControl::ControlHandlers* m_controlHandlers;
    bool m_conferenceListServerKnown;
    bool m_meetroomListServerKnown;
    bool m_rosterReceived;
    bool m_lowTrafficRequested;
    bool m_creatingContactFromList;
    // Model sets.
    std::set<ServerObject*> m_resources;
    std::map<std::string, MeetRoom*> m_meetrooms; // by GUID text
    std::set<RecentCall*> m_recentCalls;
    std::vector<PendingTavrinLookup> m_pendingTavrinLookups;
    // The SIP endpoints and resources the hub references for a device entry: (object, active
    // GUID text). A device entry may first be reported before its endpoint exists.
    std::set<std::pair<ServerObject*, std::string>> m_deviceEntryReferences;
    ZvManagementClientMessages::UserProfile m_userProfile;
};

// Allocates and constructs the hub.
UserModels* createModels(const ModelCreateParameters* parameters);

// Every live hub, in creation order of their addresses; hubs enter at the end of their
// constructor and leave in their destructor.
extern std::set<UserModels*> userModels;
// UserModels::writeDebug of every hub in the registry.
void writeDebug(TextWriter* writer);

} // namespace Models
} // namespace ClientCore
