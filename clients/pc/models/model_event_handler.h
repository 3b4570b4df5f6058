// The process-wide owner of the user models on the Qt side: it turns the hub's own queued events
// (active call and endpoint, mute state, server discovery and status, the end of all models)
// into Qt signals, relays every received chat message as one handler-wide signal, and deletes
// released models on the UI thread.
//
// How to use:
// 1. init(modelLogging, referenceDebugStream) once on the main thread, after the Qt application
//    and the XMPP glue exist: the event types, the handler and the user models are made.
// 2. Widgets connect to getEventHandler()'s signals; everything they call runs on the UI thread.
// 3. When the XMPP connection comes up, processAllModelEvents() empties the hub's queue before
//    the hub is told.
#pragma once

#include "clients/pc/models/event_handler_services.h"
#include "clients/pc/models/model_base.h"

#include "client_core/models/model.h"
#include "client_core/models/user_models.h"
#include "client_core/zv_control/server_choice.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace PcClient {
namespace Models {

class Call;
class Contact;
class LocalVideoSource;
class MessageBoard;
class SipEndpoint;

class ModelEventHandler : public QObject, public ClientCore::Models::ModelEventHandler
{
    Q_OBJECT

public:
    // Lives on the application's thread.
    ModelEventHandler();
    ~ModelEventHandler() override;

    // UI thread: the handler's two event types; anything else goes to QObject.
    bool event(QEvent* e) override;
    // Any thread, events mutex held: a hub event was queued.
    void event() override;

    // UI thread: one hub event taken, signalled and deleted; false when none was queued.
    bool processModelTypeEvent();
    void processAllModelEvents();
    // Any thread: posts a DeleteModelEvent for the model.
    void queueModelForDelete(ModelBase* model);

    // UI thread, from the contact and message-board bridges.
    void contactMessageReceived(Contact* contact, long time, const QString& body);
    void callMessageReceived(MessageBoard* board, long long timestamp, bool seen, Contact* from,
                             const QString& message);
    void callMessageReceived(MessageBoard* board, long long timestamp, bool seen,
                             const QString& from, const QString& message);
    void meetroomMessageReceived(MessageBoard* board, long long timestamp, bool seen, Contact* from,
                                 const QString& message);
    void meetroomMessageReceived(MessageBoard* board, long long timestamp, bool seen,
                                 const QString& from, const QString& message);

Q_SIGNALS:
    void signalActiveEndpointChanged(Models::SipEndpoint* endpoint, bool setLocally);
    void signalActiveCallChanged(Models::Call* call, bool setLocally);
    void signalLocalSourcePresented(Models::LocalVideoSource* source);
    void signalAudioMuteChanged(ClientCore::Models::MUTE_STATE muted);
    void signalAudioEchoStatusChanged(bool echoDetected);
    void signalVideoMuteChanged(ClientCore::Models::MUTE_STATE muted);
    void signalNoManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON reason);
    void signalManagementServerTimedOut(ClientCore::ZvControl::HELLO_FAILURE_REASON reason);
    void signalManagementServerDiscovered(uint32_t lastLogin);
    void signalUserProfileReceived();
    void signalServerStatus(bool up);
    void signalAllModelsDestroyed();
    void signalContactMessage(Models::Contact* contact, time_t time, QString body);
    void signalCallMessage(Models::MessageBoard* board, int64_t timestamp, bool seen,
                           Models::Contact* from, QString message);
    void signalCallMessage(Models::MessageBoard* board, int64_t timestamp, bool seen, QString from,
                           QString message);
    void signalMeetroomMessage(Models::MessageBoard* board, int64_t timestamp, bool seen,
                               Models::Contact* from, QString message);
    void signalMeetroomMessage(Models::MessageBoard* board, int64_t timestamp, bool seen,
                               QString from, QString message);

private:
    void deleteModel(DeleteModelEvent* event);
    void connectionEvent(ClientCore::Models::ModelEvent* event, bool created);
};

// Start-up, once, on the main thread.
void init(bool modelLogging, FILE** referenceDebugStream);
ModelEventHandler* getEventHandler();

} // namespace Models
} // namespace PcClient
