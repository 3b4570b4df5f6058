// SipEndpoint: a room video system or phone the user registered with the server as a resource.
// It follows the resource list (configured GUID, active GUIDs, SIP address, last use), creates,
// changes and destroys the resource on the server, activates and deactivates it, requests media
// from it and presents a local video source through it; its resource state is derived from
// what the server reports whenever a state-changed event is applied.
//
// How to use (the hub and the UI):
// 1. The hub makes endpoints from the resource list (an entry in the attributes) or for the UI
//    (no entry, then create()); the resource list calls update(), the device list
//    updateDeviceList() / removeDeviceList(), all with the events mutex held.
// 2. The UI thread calls activate, deactivate, requestMedia, presentStream, muteAudio, ... with
//    the events mutex not held, and processEvent() until it returns null.
// Reaches the hub through: HubActiveState, HubEvents, HubSession, ModelRegistry (model_hub.h).
#pragma once

#include "client_core/models/endpoint.h"
#include "client_core/models/server_object.h"
#include "protocols/zv_management_client_messages/configured_resource_messages.h"

#include <string>
#include <vector>

namespace ClientCore {
namespace ZvControl {
class SipEndpointListEntryInterface;
}

namespace Models {

class LocalVideoSource;
class MediaStream;
class ServerObjectEventStateChanged;

// The kind of endpoint, carried on the wire as numScreens: 0 a phone, 1 and 2 a video system.
typedef uint32_t SIP_ENDPOINT_TYPE;
const SIP_ENDPOINT_TYPE SIP_ENDPOINT_TYPE_PHONE = 0;
const SIP_ENDPOINT_TYPE SIP_ENDPOINT_TYPE_SINGLE_SCREEN = 1;
const SIP_ENDPOINT_TYPE SIP_ENDPOINT_TYPE_DUAL_SCREEN = 2;

struct SipEndpointCreateParameters
{
    uint32_t m_resourceType; // 0 SIP, 1 RDP
    char m_name[256];
    ZvManagementClientMessages::SipConnectionParameters m_sip;
};

// Code 12: the configured GUID of a created resource; null when the creation failed.
class ServerObjectEventResourceCreationStatus : public ServerObjectEvent
{
public:
    explicit ServerObjectEventResourceCreationStatus(const ZvGuid* guid);
    ZvGuid m_guid;
};

// Code 13: whether the device list reports the resource connected.
class ServerObjectEventResourceConnectionStatus : public ServerObjectEvent
{
public:
    explicit ServerObjectEventResourceConnectionStatus(bool connected);
    bool m_connected;
};

class SipEndpoint : public ServerObject, public Endpoint
{
public:
    enum RESOURCE_STATE : uint32_t {
        RESOURCE_STATE_NONEXISTENT = 0,
        RESOURCE_STATE_CREATING = 1,
        RESOURCE_STATE_FAILURE = 2,
        RESOURCE_STATE_INACTIVE = 3,
        RESOURCE_STATE_ACTIVE = 4,
        RESOURCE_STATE_VIEWING = 5,
    };
    // The most streams one media request carries.
    static const unsigned MAX_REQUESTED_STREAMS = 8;

    struct CreateAttributes
    {
        const ZvControl::SipEndpointListEntryInterface* entry; // null for a new endpoint
    };

    // Events mutex held.
    SipEndpoint(ModelHub* user, const CreateAttributes* attributes);
    // Events mutex held, UI thread.
    ~SipEndpoint() override;

    const std::string& getModelName() const override;
    void writeDebug(TextWriter* writer) const override;

    // Server requests (UI thread, events mutex not held).
    void create(const SipEndpointCreateParameters* parameters);
    void setEndpointSettings(const char* uri, SIP_ENDPOINT_TYPE type);
    void getEndpointSettings(char* buffer, unsigned long size, SIP_ENDPOINT_TYPE* type) const;
    void requestDestroy();
    // False without a configured GUID.
    bool activate();
    void deactivate();
    void removeFromFavourites();
    // Events mutex held.
    void addToAppropriateList();

    // Media (UI thread).
    void requestMedia(MediaStream** streams, unsigned count, void* context);
    void derequestMedia();
    void presentStream(LocalVideoSource* source);
    LocalVideoSource* currentPresentingStream() const { return m_presenting; }
    void muteAudio(bool mute);
    void muteVideo(bool mute);
    bool audioMuted() const { return m_audioMuted; }
    bool videoMuted() const { return m_videoMuted; }

    // ServerObject.
    bool getDisplayName(char* out, unsigned long size) const override;
    bool okToRetryMediaSession() override { return false; }
    bool canContribute(const ServerObject* target) const override;
    bool unknownEvent(ServerObjectEvent* event) override;
    void getContributingOptions(ZvManagementClientMessages::ResourceConnectionParameters* out,
                                const ServerObject* target) const override;
    void updateDeviceList(const ZvControl::DeviceListEntryInterface* entry, bool isUpdate) override;
    void removeDeviceList(const ZvControl::DeviceListEntryInterface* entry) override;
    void activeGuidRemovedWithoutEverAppearingOnDeviceList() override;
    // Of the media session's reports only its connection becomes an event.
    void reportAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert) override;
    void reportBackchannelRequest(const ZvGuid& stream, bool a, bool b) override;
    void reportSessionFailed(::Xmpp::ERROR_CONDITION condition) override;
    void reportMediaFailed(bool fatal) override;

    // Lists (events mutex held).
    void update(const ZvControl::SipEndpointListEntryInterface* entry);

    // Endpoint.
    bool connected() const override { return m_connected; }
    std::string getDisplayName() const override;
    bool matchesSearchString(std::string text) const override
    {
        return matchesSearchString(text.c_str());
    }
    int compare(Endpoint* other) const override;
    int64_t lastUsed() const override { return m_lastUsed; }

    bool matchesSearchString(const char* text) const;
    uint32_t getResourceState() const { return m_resourceState; }
    bool canEdit() const { return true; }
    // The URI.
    std::string getUniqueIdentifier() const { return m_sip.m_uri; }
    bool isConnected() const { return m_connected; }
    // The endpoint's SIP_ENDPOINT_TYPE; 0 for a phone.
    uint32_t numScreens() const { return m_sip.m_numScreens; }
    bool createPending() const { return m_createPending; }
    // Set by the hub while the endpoint is activated to become the active endpoint. Meanwhile
    // the hub holds the endpoint: whoever chose it may let go at once, and the resource list
    // may report a new resource only after the answer to its creation. Events mutex held.
    void setBecomingActiveEndpoint(bool becoming);
    bool becomingActiveEndpoint() const { return m_becomingActiveEndpoint; }

private:
    class SipEndpointCreator;
    // Events mutex held: the resource list's configured GUID and active GUIDs.
    std::vector<ZvGuid> takeListGuids(const ZvControl::SipEndpointListEntryInterface* entry);
    // Applying a state-changed event (UI thread); false when the state stays.
    bool applyStateChanged(ServerObjectEventStateChanged* event);
    void applyConnectionStatus(bool connected);
    // Events mutex held.
    void queueConnectionStatus(bool connected);
    // Without the events mutex: the media session of the first active GUID; null without one.
    ZvControl::MediaSessionInterface* startMediaSession(void* context);
    // Events mutex held: forgets the media session and hands it back, to be destroyed once the
    // mutex is given back (its reports take the mutex with the sessions' lock held).
    ZvControl::MediaSessionInterface* takeMediaSession();
    void sendConnectionConfiguration();

    ZvManagementClientMessages::SipConnectionParameters m_sip;
    uint32_t m_resourceState;
    bool m_audioMuted;
    bool m_videoMuted;
    bool m_connected;
    int64_t m_lastUsed;
    bool m_becomingActiveEndpoint;
    LocalVideoSource* m_presenting; // not referenced
    bool m_createPending;
};

SipEndpoint* createSipEndpoint(ModelHub* user, const ReferenceDetails& details,
                               const SipEndpoint::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
