#include "clients/pc/models/models_facade.h"

#include "clients/pc/models/event_handler_services.h"

#include "client_core/models/call.h"
#include "client_core/models/server_object_list.h"
#include "client_core/os/os.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_assert.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace PcClient {
namespace Models {

namespace {

ClientCore::Models::UserModels* hub()
{
    return getUserModels();
}

// Null stays null: every core model is the second base of its bridge.
template <typename Bridge, typename Core> Bridge* bridge(Core* core)
{
    return static_cast<Bridge*>(core);
}

template <typename Core, typename Bridge> Core* core(Bridge* bridged)
{
    return static_cast<Core*>(bridged);
}

// Writes the models' state into a crash log file; the caller closes the file.
class FileTextWriter : public TextWriter
{
public:
    explicit FileTextWriter(FILE* file) : m_file(file) {}
    ~FileTextWriter() override {}
    void newText(const char* text, unsigned length) override { fwrite(text, 1, length, m_file); }

private:
    FILE* m_file;
};

// The crash log of an inconsistent connection, created for the user alone.
void writeModelCrashLog()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[256];
    snprintf(name, sizeof(name), "modelCrashLog_%04u%02u%02u_%02u%02u%02u.txt",
             unsigned(local.tm_year + 1900), unsigned(local.tm_mon + 1), unsigned(local.tm_mday),
             unsigned(local.tm_hour), unsigned(local.tm_min), unsigned(local.tm_sec));
    char path[256];
    if (!ClientCore::Os::writePath(path, sizeof(path), name,
                                   ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE))
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    FILE* file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        return;
    }
    FileTextWriter writer(file);
    hub()->writeDebug(&writer);
    fclose(file);
}

} // namespace

BandwidthSetter::~BandwidthSetter() {}

void BandwidthSetter::object(ClientCore::Models::ServerObject* object)
{
    object->setBandwidth(txBandwidth, rxBandwidth);
}

void xmppConnectionUp()
{
    if (hub()->allModelsDestroyed() || hub()->connectionLost()) {
        hub()->xmppConnectionUp();
        return;
    }
    // The connection came up while the models of an earlier one, not reported lost, still
    // exist: the state cannot be trusted any more.
    writeModelCrashLog();
    ZV_ASSERT(0);
}

void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    hub()->xmppConnectionDown(reason);
}

void setLowTraffic(bool lowTraffic)
{
    hub()->setLowTraffic(lowTraffic);
}

bool connectionLost()
{
    return hub()->connectionLost();
}

bool allModelsDestroyed()
{
    return hub()->allModelsDestroyed();
}

namespace {

// Stops every resource's media and presentation before a sign-out.
class MediaStopper : public ClientCore::Models::ServerObjectListEnumerator
{
public:
    void object(ClientCore::Models::ServerObject* object) override
    {
        auto* endpoint = static_cast<ClientCore::Models::SipEndpoint*>(object);
        endpoint->derequestMedia();
        endpoint->presentStream(nullptr);
    }
};

} // namespace

void disconnectEverything()
{
    ClientCore::Models::Call* call = hub()->getActiveCall(nullptr);
    ClientCore::Xmpp::ParticipationState local;
    if (call && !call->maintainingOnHold() && call->enumerateCallParticipations(nullptr) == 1 &&
        call->getLocalParticipation(&local) && !hub()->getActiveEndpoint(nullptr))
        call->leave(false);
    MediaStopper stopper;
    hub()->getResourceList()->enumerate(&stopper);
}

void getUserProfile(ZvManagementClientMessages::UserProfile* profile)
{
    hub()->getUserProfile(profile);
}

void writeDebug(TextWriter* writer)
{
    hub()->writeDebug(writer);
}

void setDefaultBandwidth(unsigned tx, unsigned rx)
{
    if (tx == txBandwidth && rx == rxBandwidth)
        return;
    txBandwidth = tx;
    rxBandwidth = rx;
    BandwidthSetter setter;
    hub()->getCallList()->enumerate(&setter);
    hub()->getResourceList()->enumerate(&setter);
}

int requestServerDiagnostics(ZvControlMessages::DiagnosticsResponseHandler* handler)
{
    return int(hub()->requestServerDiagnostics(handler));
}

void endServerDiagnosticsRequest(int id)
{
    hub()->endServerDiagnosticsRequest(id);
}

ClientCore::ZvControl::ConferenceUriLookup*
lookupConferenceUri(const char* uri,
                    ZvManagementClientMessages::ConferenceUriLookupRequest::LOOKUP_TYPE type,
                    ClientCore::ZvControl::ConferenceUriLookupResponseHandler* handler)
{
    return hub()->lookupConferenceUri(uri, type, handler);
}

ClientCore::ZvControl::CorporateDirectoryLookup*
lookupCorporateDirectory(const char* text,
                         ClientCore::ZvControl::CorporateDirectoryLookupResponseHandler* handler)
{
    return hub()->lookupCorporateDirectory(text, 0, handler);
}

bool getTurnServerConfiguration(ZvManagementClientMessages::TurnServerResponse* response)
{
    return hub()->getTurnServerConfiguration(response);
}

bool queryMeetroomUri(const char* uri, const ClientCore::Models::MeetRoom* meetroom,
                      ZvMeetroomMessages::UriQueryResponseHandler* handler)
{
    return hub()->queryMeetroomUri(uri, meetroom, handler);
}

bool queryMeetroomName(const char* name, const ClientCore::Models::MeetRoom* meetroom,
                       ZvMeetroomMessages::UriQueryResponseHandler* handler)
{
    return hub()->queryMeetroomName(name, meetroom, handler);
}

void muteAudio(bool mute)
{
    hub()->muteAudioSource(mute);
}

ClientCore::Models::MUTE_STATE audioMuted()
{
    return hub()->audioMuted();
}

void muteVideo(bool mute)
{
    hub()->muteVideo(mute);
}

ClientCore::Models::MUTE_STATE videoMuted()
{
    return hub()->videoMuted();
}

void participateWithMedia(bool txVideo, bool txAudio, bool* flag, bool option)
{
    printf("%s tx video %u tx audio %u\n", "participateWithMedia", unsigned(txVideo),
           unsigned(txAudio));
    hub()->participateWithMedia(txVideo, txAudio, nullptr, flag, option);
}

void stopParticipatingWithMedia()
{
    hub()->stopParticipatingWithMedia();
}

void presentStream(LocalVideoSource* source)
{
    hub()->presentStream(core<ClientCore::Models::LocalVideoSource>(source));
}

LocalVideoSource* currentPresentingStream()
{
    // The active call's source; without an active call the active endpoint's.
    if (ClientCore::Models::Call* call = hub()->getActiveCall(nullptr))
        return bridge<LocalVideoSource>(call->currentPresentingStream());
    if (ClientCore::Models::SipEndpoint* endpoint = hub()->getActiveEndpoint(nullptr))
        return bridge<LocalVideoSource>(endpoint->currentPresentingStream());
    return nullptr;
}

bool sourceNeedsChooser(LocalVideoSource* source)
{
    return source != nullptr && ClientCore::Os::isChooserSource(source->getMonitorId());
}

namespace {

struct PendingChoice
{
    QPointer<QObject> context;
    std::function<void(ClientCore::Os::SCREEN_SHARE_CHOICE)> answer;
};

// The chooser's restore token lives with the user's settings: it names a choice only this user's
// desktop can use again, so it is no secret.
const char* const RESTORE_TOKEN_KEY = "screenShare/restoreToken";

// UI thread: the token the last answer left (none after a refusal).
void keepRestoreToken()
{
    char token[512] = "";
    ClientCore::Os::screenShareRestoreToken(token, sizeof token);
    QSettings settings;
    if (token[0] != 0)
        settings.setValue(RESTORE_TOKEN_KEY, QString::fromUtf8(token));
    else
        settings.remove(RESTORE_TOKEN_KEY);
}

// Set once at start-up, on the UI thread.
std::function<void(ClientCore::Os::SCREEN_SHARE_MISSING)> unavailableHandler;

// UI thread: nothing is shared, and the user is told what is missing.
void tellUnavailable(ClientCore::Os::SCREEN_SHARE_MISSING missing)
{
    if (unavailableHandler)
        unavailableHandler(missing);
}

// On the portal's thread: the answer goes to the UI thread.
void screenShareChosen(ClientCore::Os::SCREEN_SHARE_CHOICE choice, void* user)
{
    auto* pending = static_cast<PendingChoice*>(user);
    const ClientCore::Os::SCREEN_SHARE_MISSING missing = ClientCore::Os::screenShareMissing();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [pending, choice, missing]() {
            if (choice != ClientCore::Os::SCREEN_SHARE_CHOICE_CANCELLED)
                keepRestoreToken();
            if (pending->context)
                pending->answer(choice);
            if (choice == ClientCore::Os::SCREEN_SHARE_CHOICE_UNAVAILABLE)
                tellUnavailable(missing);
            delete pending;
        },
        Qt::QueuedConnection);
}

// On the portal's or the grabber's thread. A share that gave no picture ends whatever its source,
// and the user learns why; one the desktop ended ends the chooser's source only.
void screenShareEnded(ClientCore::Os::SCREEN_SHARE_MISSING missing, void*)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [missing]() {
            const bool failed = missing != ClientCore::Os::SCREEN_SHARE_MISSING_NOTHING;
            LocalVideoSource* source = currentPresentingStream();
            if (source != nullptr && (failed || sourceNeedsChooser(source)))
                presentStream(nullptr);
            if (failed)
                tellUnavailable(missing);
        },
        Qt::QueuedConnection);
}

} // namespace

void chooseScreenShare(QObject* context,
                       std::function<void(ClientCore::Os::SCREEN_SHARE_CHOICE choice)> answer)
{
    ClientCore::Os::chooseScreenShare(screenShareChosen,
                                      new PendingChoice{context, std::move(answer)});
}

void endPresentationWithScreenShare()
{
    ClientCore::Os::setScreenShareEndedHandler(screenShareEnded, nullptr);
    const QByteArray token = QSettings().value(RESTORE_TOKEN_KEY).toString().toUtf8();
    ClientCore::Os::setScreenShareRestoreToken(token.constData());
}

void tellScreenShareUnavailable(
    std::function<void(ClientCore::Os::SCREEN_SHARE_MISSING missing)> unavailable)
{
    unavailableHandler = std::move(unavailable);
}

void setLayoutToRemoteEndpoint(bool mainVideo, ZvMessages::Layout layout, bool presentation)
{
    hub()->setLayoutToRemoteEndpoint(mainVideo, layout, presentation);
}

Call* joinConference(const ZvGuid* guid, const char* text, const char* passcode)
{
    return bridge<Call>(hub()->joinConference(guid, text, passcode));
}

Call* joinConferenceByNumericId(const ZvGuid* guid, const char* text, const char* passcode)
{
    return bridge<Call>(hub()->joinConferenceByNumericId(guid, text, passcode));
}

Call* getActiveCall(bool* flag)
{
    return bridge<Call>(hub()->getActiveCall(flag));
}

bool setActiveCall(Call* call)
{
    return hub()->setActiveCall(core<ClientCore::Models::Call>(call));
}

SipEndpoint* getActiveEndpoint(bool* flag)
{
    return bridge<SipEndpoint>(hub()->getActiveEndpoint(flag));
}

bool setActiveEndpoint(SipEndpoint* endpoint)
{
    return hub()->setActiveEndpoint(core<ClientCore::Models::SipEndpoint>(endpoint));
}

SipEndpoint* createEndpoint(const ClientCore::Models::ReferenceDetails& details, const char* name,
                            const char* identifier, ClientCore::Models::SIP_ENDPOINT_TYPE type)
{
    ClientCore::Models::SipEndpointCreateParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    if (std::strlen(name) >= sizeof(parameters.m_name) ||
        std::strlen(identifier) >= sizeof(parameters.m_sip.m_uri))
        return nullptr;
    parameters.m_resourceType = 0;
    zv_string_copy(parameters.m_name, sizeof(parameters.m_name), name);
    zv_string_copy(parameters.m_sip.m_uri, sizeof(parameters.m_sip.m_uri), identifier);
    parameters.m_sip.m_numScreens = type;
    return bridge<SipEndpoint>(hub()->findOrCreateSipEndpoint(details, &parameters));
}

Call* createCall(const ClientCore::Models::ReferenceDetails& details,
                 const ClientCore::Models::CallCreateParameters* parameters)
{
    return bridge<Call>(hub()->createCall(details, parameters));
}

ScheduledCall* scheduleCall(const ClientCore::Models::ReferenceDetails& details,
                            const ClientCore::Models::CallScheduleParameters* parameters)
{
    return bridge<ScheduledCall>(
        static_cast<ClientCore::Models::ScheduledCall*>(hub()->scheduleCall(details, parameters)));
}

Meetroom* createMeetroom(const ClientCore::Models::ReferenceDetails& details,
                         const ClientCore::Models::MeetRoomCreateParameters* parameters)
{
    return bridge<Meetroom>(hub()->createMeetRoom(details, parameters));
}

Contact* getSelfContact()
{
    return bridge<Contact>(hub()->getSelfContact());
}

Contact* findContactByJid(const char* jid)
{
    return bridge<Contact>(hub()->findContactByJid(jid));
}

Contact* findOrCreateContact(const ClientCore::Models::ReferenceDetails& details,
                             const char* address, ClientCore::Models::ContactMethod** method,
                             ClientCore::Models::CONTACT_METHOD_TYPE type)
{
    return bridge<Contact>(hub()->findOrCreateContact(details, address, method, type));
}

Contact* createContact(const ClientCore::Models::ReferenceDetails& details)
{
    return bridge<Contact>(hub()->createContact(details));
}

Contact* createContact(const ClientCore::Models::ReferenceDetails& details,
                       const ZvManagementClientMessages::DirectoryServiceRecord* record)
{
    return bridge<Contact>(hub()->createContact(details, record));
}

Contact* findAndUpdateContact(const ZvManagementClientMessages::DirectoryServiceRecord* record)
{
    return bridge<Contact>(hub()->findAndUpdateContact(record));
}

CallList* getCallList()
{
    return bridge<CallList>(hub()->getCallList());
}

SipEndpointList* getResourceList()
{
    return bridge<SipEndpointList>(hub()->getResourceList());
}

SipEndpointList* getEndpointList()
{
    return bridge<SipEndpointList>(hub()->getEndpointList());
}

ContactList* getContactList()
{
    return bridge<ContactList>(hub()->getContactList());
}

ContactList* getRecentContactsList()
{
    return bridge<ContactList>(hub()->getRecentContactsList());
}

ActivityList* getActivityList()
{
    return bridge<ActivityList>(hub()->getActivityList());
}

LocalVideoSourceList* getExtendedVideoSources()
{
    return bridge<LocalVideoSourceList>(hub()->getExtendedVideoSources());
}

MeetroomList* getMeetroomList()
{
    return bridge<MeetroomList>(hub()->getMeetRoomList());
}

} // namespace Models
} // namespace PcClient
