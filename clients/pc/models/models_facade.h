// The free functions through which the widgets reach the user models. All run on the UI thread
// after init (model_event_handler.h); each forwards to the one hub and converts between bridges
// and core models (null stays null).
//
// References: a function taking ReferenceDetails returns a model referenced in the name of those
// details; the caller gives it back with ModelBase::release. The other getters take no reference:
// a widget that keeps the model references it itself.
#pragma once

#include "clients/pc/models/board_bridges.h"
#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/default_bandwidth.h"
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/meetroom_bridges.h"

#include "client_core/models/call.h"
#include "client_core/models/contact_method_type.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/scheduled_call.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/user_models.h"
#include "client_core/os/os.h"
#include "protocols/xmpp/xmpp_types.h"
#include "protocols/zv_media_messages/media_stream_layout.h"

#include <QObject>

#include <cstdint>
#include <functional>

class TextWriter;

namespace PcClient {
namespace Models {

// How this client takes part in a call it starts or joins.
struct CallParameters
{
    SipEndpoint* m_endpoint = nullptr;              // where the call runs; null for this computer
    bool m_presentationOnly = false;                // join without this computer's audio and video
    LocalVideoSource* m_localVideoSource = nullptr; // what to present; null for nothing
};

// Gives every server object it visits the default bandwidths.
class BandwidthSetter : public ClientCore::Models::ServerObjectListEnumerator
{
public:
    ~BandwidthSetter() override;
    void object(ClientCore::Models::ServerObject* object) override;
};

// Connection and state.
// Ends the process, after writing the models' state to a crash log, when the connection comes up
// while models of an earlier connection that was not lost still exist.
void xmppConnectionUp();
void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason);
void setLowTraffic(bool lowTraffic);
bool connectionLost();
bool allModelsDestroyed();
void disconnectEverything();
void getUserProfile(ZvManagementClientMessages::UserProfile* profile);
void writeDebug(TextWriter* writer);
// The unchanged pair does nothing; otherwise every call and resource gets both values.
void setDefaultBandwidth(unsigned tx, unsigned rx);

// Server requests and look-ups; the answers reach the handlers on the XMPP receive thread.
int requestServerDiagnostics(ZvControlMessages::DiagnosticsResponseHandler* handler);
void endServerDiagnosticsRequest(int id);
ClientCore::ZvControl::ConferenceUriLookup*
lookupConferenceUri(const char* uri,
                    ZvManagementClientMessages::ConferenceUriLookupRequest::LOOKUP_TYPE type,
                    ClientCore::ZvControl::ConferenceUriLookupResponseHandler* handler);
// Always asks for the server's default number of results.
ClientCore::ZvControl::CorporateDirectoryLookup*
lookupCorporateDirectory(const char* text,
                         ClientCore::ZvControl::CorporateDirectoryLookupResponseHandler* handler);
bool getTurnServerConfiguration(ZvManagementClientMessages::TurnServerResponse* response);
bool queryMeetroomUri(const char* uri, const ClientCore::Models::MeetRoom* meetroom,
                      ZvMeetroomMessages::UriQueryResponseHandler* handler);
bool queryMeetroomName(const char* name, const ClientCore::Models::MeetRoom* meetroom,
                       ZvMeetroomMessages::UriQueryResponseHandler* handler);

// Media and presentation.
void muteAudio(bool mute);
ClientCore::Models::MUTE_STATE audioMuted();
void muteVideo(bool mute);
ClientCore::Models::MUTE_STATE videoMuted();
void participateWithMedia(bool txVideo, bool txAudio, bool* flag, bool option);
void stopParticipatingWithMedia();
void presentStream(LocalVideoSource* source);
LocalVideoSource* currentPresentingStream();
// Whether presenting a source asks the desktop's chooser first (a Wayland desktop's portal).
bool sourceNeedsChooser(LocalVideoSource* source);
// Asks the desktop's chooser; answer runs later on the UI thread with its choice, unless context
// was destroyed first.
void chooseScreenShare(QObject* context,
                       std::function<void(ClientCore::Os::SCREEN_SHARE_CHOICE choice)> answer);
// From now on, a share that the desktop ends (the shared window closed, the session ended) ends
// the active call's presentation of the chooser's source, and one that can give no picture ends
// the presentation and is told (tellScreenShareUnavailable). The chooser's choice kept from the
// last run is handed to the desktop's next share.
void endPresentationWithScreenShare();
// From now on, unavailable runs on the UI thread for each share that cannot start or ended
// without a picture, with what was missing. One handler; replaced by the next call.
void tellScreenShareUnavailable(
    std::function<void(ClientCore::Os::SCREEN_SHARE_MISSING missing)> unavailable);
void setLayoutToRemoteEndpoint(bool mainVideo, ZvMessages::Layout layout, bool presentation);

// Calls and endpoints.
Call* joinConference(const ZvGuid* guid, const char* text, const char* passcode);
Call* joinConferenceByNumericId(const ZvGuid* guid, const char* text, const char* passcode);
Call* getActiveCall(bool* flag);
bool setActiveCall(Call* call);
SipEndpoint* getActiveEndpoint(bool* flag);
bool setActiveEndpoint(SipEndpoint* endpoint);
// Null for a name or identifier longer than 255 characters: cutting it would name another
// endpoint.
SipEndpoint* createEndpoint(const ClientCore::Models::ReferenceDetails& details, const char* name,
                            const char* identifier, ClientCore::Models::SIP_ENDPOINT_TYPE type);
Call* createCall(const ClientCore::Models::ReferenceDetails& details,
                 const ClientCore::Models::CallCreateParameters* parameters);
ScheduledCall* scheduleCall(const ClientCore::Models::ReferenceDetails& details,
                            const ClientCore::Models::CallScheduleParameters* parameters);
Meetroom* createMeetroom(const ClientCore::Models::ReferenceDetails& details,
                         const ClientCore::Models::MeetRoomCreateParameters* parameters);

// Contacts.
Contact* getSelfContact();
Contact* findContactByJid(const char* jid);
Contact* findOrCreateContact(const ClientCore::Models::ReferenceDetails& details,
                             const char* address, ClientCore::Models::ContactMethod** method,
                             ClientCore::Models::CONTACT_METHOD_TYPE type);
Contact* createContact(const ClientCore::Models::ReferenceDetails& details);
Contact* createContact(const ClientCore::Models::ReferenceDetails& details,
                       const ZvManagementClientMessages::DirectoryServiceRecord* record);
Contact* findAndUpdateContact(const ZvManagementClientMessages::DirectoryServiceRecord* record);

// Lists: they exist from init on and are not referenced for the caller.
CallList* getCallList();
SipEndpointList* getResourceList();
SipEndpointList* getEndpointList();
ContactList* getContactList();
ContactList* getRecentContactsList();
ActivityList* getActivityList();
LocalVideoSourceList* getExtendedVideoSources();
MeetroomList* getMeetroomList();

} // namespace Models
} // namespace PcClient
