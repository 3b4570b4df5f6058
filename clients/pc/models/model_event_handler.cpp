#include "clients/pc/models/model_event_handler.h"

#include "clients/pc/models/bridge_casts.h"
#include "clients/pc/models/bridge_support.h"
#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/models/version_string.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "clients/pc/xmpp/xmpp_roster_data_store.h"

#include "client_core/media/media_factory.h"
#include "client_core/models/user_models_events.h"
#include "client_core/qt_ui/qt_ui.h"
#include "common/text_utils/zv_string.h"

#include <QCoreApplication>
#include <QThread>

#include <cstring>

namespace PcClient {
namespace Models {

namespace {

ModelEventHandler* g_eventHandler = nullptr;
ClientCore::Models::UserModels* g_userModels = nullptr;

} // namespace

ModelEventHandler::ModelEventHandler() : QObject(nullptr)
{
    moveToThread(QCoreApplication::instance()->thread());
}

ModelEventHandler::~ModelEventHandler() = default;

void ModelEventHandler::event()
{
    ClientCore::QtUi::postEvent(new EventModelEvent(), this);
}

bool ModelEventHandler::event(QEvent* e)
{
    if (e->type() == EVENT_TYPE_MODEL_EVENT) {
        processModelTypeEvent();
        return true;
    }
    if (e->type() == EVENT_TYPE_DELETE_MODEL) {
        deleteModel(static_cast<DeleteModelEvent*>(e));
        return true;
    }
    return QObject::event(e);
}

void ModelEventHandler::queueModelForDelete(ModelBase* model)
{
    ++model->m_deletesPosted;
    ClientCore::QtUi::postEvent(new DeleteModelEvent(model), this);
}

// A model whose count fell to zero, rose and fell again before the first delete event was
// handled has two delete events: only the last one handled may delete it, so that no delete
// event ever reads a deleted model. A model referenced again meanwhile survives.
void ModelEventHandler::deleteModel(DeleteModelEvent* event)
{
    ModelBase* model = event->getModelObject();
    if (!g_userModels)
        return;
    g_userModels->deletingObject();
    if (model && --model->m_deletesPosted == 0 && model->m_referenceCount == 0)
        delete model;
    g_userModels->doneDeletingObject();
}

bool ModelEventHandler::processModelTypeEvent()
{
    using namespace ClientCore::Models;
    if (!g_userModels)
        return false;
    ModelEvent* event = g_userModels->processEvent();
    if (!event)
        return false;
    if (event->getType() == USER_MODELS_EVENT_DESTROYED) {
        // Taking this event deleted the hub: there is no events mutex left to hold, and the
        // event names no model.
        delete event;
        g_userModels = nullptr;
        return false;
    }
    switch (event->getType()) {
    case USER_MODELS_EVENT_ACTIVE_ENDPOINT_CHANGED: {
        auto* changed = static_cast<ActiveEndpointChangedEvent*>(event);
        Q_EMIT signalActiveEndpointChanged(bridgeOf(changed->getEndpoint()),
                                           changed->setByThisClient());
        break;
    }
    case USER_MODELS_EVENT_ACTIVE_CALL_CHANGED: {
        auto* changed = static_cast<ActiveCallChangedEvent*>(event);
        Q_EMIT signalActiveCallChanged(bridgeOf(changed->getCall()), changed->setByThisClient());
        break;
    }
    case USER_MODELS_EVENT_LOCAL_SOURCE_PRESENTED:
        Q_EMIT signalLocalSourcePresented(
            bridgeOf(static_cast<LocalSourcePresentedEvent*>(event)->getSource()));
        break;
    case USER_MODELS_EVENT_AUDIO_MUTE_CHANGED:
        Q_EMIT signalAudioMuteChanged(
            MUTE_STATE(static_cast<AudioMuteChangedEvent*>(event)->getStatus()));
        break;
    case USER_MODELS_EVENT_AUDIO_ECHO_STATUS_CHANGED:
        Q_EMIT signalAudioEchoStatusChanged(
            static_cast<AudioEchoStatusChangedEvent*>(event)->getEcho());
        break;
    case USER_MODELS_EVENT_VIDEO_MUTE_CHANGED:
        Q_EMIT signalVideoMuteChanged(
            MUTE_STATE(static_cast<VideoMuteChangedEvent*>(event)->getStatus()));
        break;
    case USER_MODELS_EVENT_CONNECTION_CREATED:
        connectionEvent(event, true);
        break;
    case USER_MODELS_EVENT_CONNECTION_DESTROYED:
        connectionEvent(event, false);
        break;
    case USER_MODELS_EVENT_NO_MANAGEMENT_SERVER:
        Q_EMIT signalNoManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON(
            static_cast<NoManagementServerEvent*>(event)->getReason()));
        break;
    case USER_MODELS_EVENT_PRE_HELLO_TIMED_OUT:
        Q_EMIT signalManagementServerTimedOut(ClientCore::ZvControl::HELLO_FAILURE_REASON(
            static_cast<PreHelloTimedOutEvent*>(event)->getReason()));
        break;
    case USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED:
        Q_EMIT signalManagementServerDiscovered(
            static_cast<ManagementServerDiscoveredEvent*>(event)->getLastHelloTime());
        break;
    case USER_MODELS_EVENT_USER_PROFILE_RECEIVED:
        Q_EMIT signalUserProfileReceived();
        break;
    case USER_MODELS_EVENT_SERVER_STATUS:
        Q_EMIT signalServerStatus(static_cast<ServerStatusEvent*>(event)->isUp());
        break;
    case USER_MODELS_EVENT_NO_MORE_MODELS:
        Q_EMIT signalAllModelsDestroyed();
        break;
    default:
        // Pairing-session changes, volume, control-server discovery, keepalive failures, the
        // hub's end and meetroom-server changes are taken without a signal.
        break;
    }
    g_userModels->deletingObject();
    delete event;
    g_userModels->doneDeletingObject();
    return true;
}

void ModelEventHandler::connectionEvent(ClientCore::Models::ModelEvent* event, bool created)
{
    using namespace ClientCore::Models;
    auto* connection = static_cast<ConnectionEvent*>(event);
    ServerObject* source = connection->getSource();
    ServerObject* sink = connection->getSink();
    if (!connection->isConnectionSourceResource()) {
        Call* call = bridgeOf(static_cast<ClientCore::Models::Call*>(source));
        SipEndpoint* endpoint = bridgeOf(static_cast<ClientCore::Models::SipEndpoint*>(sink));
        if (created)
            call->connectionCreated(endpoint, &connection->getParameters());
        else
            call->connectionDestroyed(endpoint);
        return;
    }
    SipEndpoint* from = bridgeOf(static_cast<ClientCore::Models::SipEndpoint*>(source));
    if (connection->isConnectionSinkResource()) {
        SipEndpoint* to = bridgeOf(static_cast<ClientCore::Models::SipEndpoint*>(sink));
        if (created)
            from->connectionCreated(to);
        else
            from->connectionDestroyed(to);
        return;
    }
    Call* to = bridgeOf(static_cast<ClientCore::Models::Call*>(sink));
    if (created) {
        from->connectionCreated(to);
        to->incomingConnectionCreated();
    } else {
        from->connectionDestroyed(to);
        to->incomingConnectionDestroyed();
    }
}

void ModelEventHandler::processAllModelEvents()
{
    while (processModelTypeEvent()) {
    }
}

void ModelEventHandler::contactMessageReceived(Contact* contact, long time, const QString& body)
{
    Q_EMIT signalContactMessage(contact, time_t(time), body);
}

void ModelEventHandler::callMessageReceived(MessageBoard* board, long long timestamp, bool seen,
                                            Contact* from, const QString& message)
{
    Q_EMIT signalCallMessage(board, int64_t(timestamp), seen, from, message);
}

void ModelEventHandler::callMessageReceived(MessageBoard* board, long long timestamp, bool seen,
                                            const QString& from, const QString& message)
{
    Q_EMIT signalCallMessage(board, int64_t(timestamp), seen, from, message);
}

void ModelEventHandler::meetroomMessageReceived(MessageBoard* board, long long timestamp, bool seen,
                                                Contact* from, const QString& message)
{
    Q_EMIT signalMeetroomMessage(board, int64_t(timestamp), seen, from, message);
}

void ModelEventHandler::meetroomMessageReceived(MessageBoard* board, long long timestamp, bool seen,
                                                const QString& from, const QString& message)
{
    Q_EMIT signalMeetroomMessage(board, int64_t(timestamp), seen, from, message);
}

void init(bool modelLogging, FILE** referenceDebugStream)
{
    setReferenceDebugStream(referenceDebugStream);
    EVENT_TYPE_MODEL_EVENT = QEvent::registerEventType(-1);
    EVENT_TYPE_DELETE_MODEL = QEvent::registerEventType(-1);
    LocalVideoSource::init();
    g_eventHandler = new ModelEventHandler();

    ClientCore::Models::ModelCreateParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    parameters.eventHandler = g_eventHandler;
    parameters.xmppClient = PcClient::Xmpp::getClient();
    parameters.rosterDataStore = new PcClient::Xmpp::XmppRosterDataStore();
    parameters.mediaFactory = ClientCore::Media::defaultMediaFactory();
    zv_string_copy(parameters.clientName, sizeof(parameters.clientName), "OS X PC client");
    zv_string_copy(parameters.version, sizeof(parameters.version),
                   PcClient::Ui::versionString ? PcClient::Ui::versionString : "");
    g_userModels = ClientCore::Models::createModels(&parameters);
    g_userModels->getTurnServerAutomatically(true);
    if (modelLogging)
        g_userModels->rosterListLogging(true);
    endPresentationWithScreenShare();
}

ModelEventHandler* getEventHandler()
{
    return g_eventHandler;
}

ClientCore::Models::UserModels* getUserModels()
{
    return g_userModels;
}

void queueModelForDelete(ModelBase* model)
{
    g_eventHandler->queueModelForDelete(model);
}

void relayContactMessage(Contact* contact, long time, const QString& body)
{
    if (g_eventHandler)
        g_eventHandler->contactMessageReceived(contact, time, body);
}

void relayCallMessage(MessageBoard* board, long long timestamp, bool seen, Contact* from,
                      const QString& message)
{
    if (g_eventHandler)
        g_eventHandler->callMessageReceived(board, timestamp, seen, from, message);
}

void relayCallMessage(MessageBoard* board, long long timestamp, bool seen, const QString& from,
                      const QString& message)
{
    if (g_eventHandler)
        g_eventHandler->callMessageReceived(board, timestamp, seen, from, message);
}

void relayMeetroomMessage(MessageBoard* board, long long timestamp, bool seen, Contact* from,
                          const QString& message)
{
    if (g_eventHandler)
        g_eventHandler->meetroomMessageReceived(board, timestamp, seen, from, message);
}

void relayMeetroomMessage(MessageBoard* board, long long timestamp, bool seen, const QString& from,
                          const QString& message)
{
    if (g_eventHandler)
        g_eventHandler->meetroomMessageReceived(board, timestamp, seen, from, message);
}

} // namespace Models
} // namespace PcClient
