// What every bridge's source shares: the posting of model events, the move to the application's
// thread and the one-event-per-post handling on the UI thread.
#pragma once

#include "clients/pc/models/model_base.h"

#include <QEvent>
#include <QObject>

namespace PcClient {
namespace Models {

// Registered by LocalVideoSource::init.
extern int EVENT_TYPE_TITLE_CHANGED;

// Any thread, events mutex held: one EventModelEvent for the bridge.
void postModelEvent(QObject* bridge);
// The last step of a bridge's construction: its later events are delivered on the UI thread,
// whichever thread made it.
void moveToApplicationThread(QObject* bridge);

// UI thread, a bridge's event(QEvent*): a model event takes at most one core event off the
// bridge's queue, emits its signals and deletes it with the events mutex held; other types go to
// QObject.
template <typename Bridge> bool takeModelEvent(Bridge* bridge, QEvent* e)
{
    if (e->type() != EVENT_TYPE_MODEL_EVENT)
        return bridge->QObject::event(e);
    auto* coreEvent = bridge->processEvent();
    if (!coreEvent)
        return true;
    bridge->emitEventSignals(coreEvent);
    bridge->getModelHub()->deletingObject();
    delete coreEvent;
    bridge->getModelHub()->doneDeletingObject();
    return true;
}

} // namespace Models
} // namespace PcClient
