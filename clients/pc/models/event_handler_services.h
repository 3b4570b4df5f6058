// What the bridges reach of the model-wide event handler (model_event_handler.h), which stands
// above them: the hub, the queue that deletes models on the UI thread, and the handler's relays
// of received chat messages.
#pragma once

#include <QString>

namespace ClientCore {
namespace Models {
class UserModels;
} // namespace Models
} // namespace ClientCore

namespace PcClient {
namespace Models {

class Contact;
class MessageBoard;
class ModelBase;

// The process-wide hub made by init.
ClientCore::Models::UserModels* getUserModels();
// Any thread: the event handler's queueModelForDelete.
void queueModelForDelete(ModelBase* model);

// UI thread: the event handler's contactMessageReceived, callMessageReceived and
// meetroomMessageReceived; nothing before init.
void relayContactMessage(Contact* contact, long time, const QString& body);
void relayCallMessage(MessageBoard* board, long long timestamp, bool seen, Contact* from,
                      const QString& message);
void relayCallMessage(MessageBoard* board, long long timestamp, bool seen, const QString& from,
                      const QString& message);
void relayMeetroomMessage(MessageBoard* board, long long timestamp, bool seen, Contact* from,
                          const QString& message);
void relayMeetroomMessage(MessageBoard* board, long long timestamp, bool seen, const QString& from,
                          const QString& message);

} // namespace Models
} // namespace PcClient
