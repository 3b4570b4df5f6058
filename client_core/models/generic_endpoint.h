// GenericEndpoint: one server object over either a tavrin or a SIP endpoint, so that a single
// endpoint list can hold both. It forwards most operations to the wrapped object and logs each
// call through the core logger. Used only in the hub's generic endpoint mode (off in this
// program, whose desktop makes no generic endpoints).
// Reaches the hub through: HubEvents, ModelRegistry (model_hub.h).
#pragma once

#include "client_core/models/endpoint.h"
#include "client_core/models/server_object.h"

#include <string>

namespace ClientCore {
namespace ZvControl {
class SipEndpointListEntryInterface;
class TavrinListEntryInterface;
} // namespace ZvControl

namespace Models {

class MediaStream;
class MeetRoom;
class PairingSession;
class PairingSessionLookupResponseHandler;
class SipEndpoint;
class Tavrin;
struct TavrinLookupParameters;

struct EndpointSettingsParameters
{
    std::string address;
    std::string address2;
    ENDPOINT_TYPE type;
};

class GenericEndpoint : public ServerObject, public Endpoint
{
public:
    struct CreateAttributes
    {
        ENDPOINT_TYPE type;
        const ZvControl::TavrinListEntryInterface* tavrinEntry;
        const ZvControl::SipEndpointListEntryInterface* resourceEntry;
    };
    // What the hub's findEndpoint searches by.
    struct SearchAttributes
    {
        ENDPOINT_TYPE type;
        const ZvControl::TavrinListEntryInterface* tavrinEntry;
        const ZvControl::SipEndpointListEntryInterface* resourceEntry;
        std::string jid;
        std::string text;
        uint32_t value;
    };
    // The kind of list change the hub passes along.
    enum ZV_CONTROL_EVENT : uint32_t {
        ZV_CONTROL_EVENT_ADDED = 0,
        ZV_CONTROL_EVENT_REMOVED = 1,
        ZV_CONTROL_EVENT_MODIFIED = 3,
    };
    // pair() uses the first that is not null.
    struct PairingAttributes
    {
        PairingSessionLookupResponseHandler* lookupHandler;
        PairingSession* session;
        MeetRoom* meetroom;
    };

    // Events mutex held.
    GenericEndpoint(ModelHub* user, const CreateAttributes* attributes);
    ~GenericEndpoint() override;

    const std::string& getModelName() const override;
    void writeDebug(TextWriter* writer) const override;

    // Events mutex held: lets go of the wrapped object.
    void removingEndpoint();
    // Events mutex held.
    void removeFromList();
    Endpoint* getEndpointHandle() const;
    uint32_t getState() const;
    ENDPOINT_TYPE getEndpointType() const { return m_endpointType; }
    const std::string& getJid() const { return m_jid; }
    Tavrin* getTavrin() const { return m_tavrin; }
    SipEndpoint* getSipEndpoint() const { return m_sipEndpoint; }

    // Pairing (tavrin-backed; a SIP-backed endpoint is activated and deactivated instead).
    void pair(PairingAttributes* attributes);
    void unpair();
    bool paired() const;
    uint32_t getUid() const;
    void lookupPairingSession(PairingSessionLookupResponseHandler* handler);
    // Events mutex held.
    void setPairingSession(PairingSession* session);
    PairingSession* createPairingSession(MeetRoom* meetroom);
    void lookup(const TavrinLookupParameters* parameters);

    // SIP operations (SIP-backed only).
    bool matchesSearchString(const char* text) const;
    std::string getUniqueIdentifier() const;
    void requestMedia(MediaStream** streams, unsigned count, void* context);
    void derequestMedia();
    void requestDestroy();
    void removeFromFavourites();
    void muteAudio(bool mute);
    bool audioMuted() const;
    void muteVideo(bool mute);
    bool videoMuted() const;
    bool canEdit() const;

    void getEndpointSettings(EndpointSettingsParameters& out) const;
    void setEndpointSettings(const EndpointSettingsParameters* parameters);

    // ServerObject.
    bool getDisplayName(char* out, unsigned long size) const override;
    bool okToRetryMediaSession() override;
    bool canContribute(const ServerObject* target) const override;
    bool unknownEvent(ServerObjectEvent* event) override;
    void getContributingOptions(ZvManagementClientMessages::ResourceConnectionParameters* out,
                                const ServerObject* target) const override;
    void updateDeviceList(const ZvControl::DeviceListEntryInterface* entry, bool isUpdate) override;
    void removeDeviceList(const ZvControl::DeviceListEntryInterface* entry) override;
    void sessionConnected() override;
    void serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert) override;
    bool serverRequestedStreams(bool a, bool b, bool c, bool d, bool e) override;
    void serverRequestedBackchannelStreams(const ZvGuid& stream, bool a, bool b) override;
    void sessionFailed(::Xmpp::ERROR_CONDITION condition) override;
    void mediaFailed(bool fatal) override;

    // Endpoint (forwarded to the wrapped object).
    bool connected() const override;
    std::string getDisplayName() const override;
    bool matchesSearchString(std::string text) const override;
    int compare(Endpoint* other) const override;
    int64_t lastUsed() const override;

private:
    ENDPOINT_TYPE m_endpointType;
    uint32_t m_state;
    Tavrin* m_tavrin;
    std::string m_jid;
    SipEndpoint* m_sipEndpoint;
};

// The desktop returns null.
GenericEndpoint* createEndpoint(ModelHub* user, const ReferenceDetails& details,
                                const GenericEndpoint::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
