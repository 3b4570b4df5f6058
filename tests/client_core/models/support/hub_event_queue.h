// Queuing an event on the hub as its own network handlers do, for tests that play the server's
// part (a user profile, a session step) without one.
#pragma once

#include "client_core/models/user_models.h"

namespace hubqueue {

namespace {

// The hub queues its own events through a private operation; the tests queue theirs the same
// way. The pointer to it is taken through an explicit instantiation, where access is not checked.
using QueueOperation = void (ClientCore::Models::UserModels::*)(ClientCore::Models::ModelEvent*);
struct QueueTag
{
    friend QueueOperation queueOperation(QueueTag);
};
template <QueueOperation Operation> struct QueueAccess
{
    friend QueueOperation queueOperation(QueueTag) { return Operation; }
};
template struct QueueAccess<&ClientCore::Models::UserModels::queueEvent>;
QueueOperation queueOperation(QueueTag);

// Events mutex held.
inline void queueLocked(ClientCore::Models::UserModels* hub, ClientCore::Models::ModelEvent* event)
{
    (hub->*queueOperation(QueueTag()))(event);
}

} // namespace

} // namespace hubqueue
