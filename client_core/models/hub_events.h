// HubEvents: the hub's event queue and its lock, the door through which models join and leave
// the hub and tell it what the UI must hear. The events mutex guards all model state: every
// function here but eventsMutex() is called with it held.
#pragma once

#include <functional>

struct ZvMutex;

namespace ClientCore {
namespace Models {

class Model;
class ModelEvent;
class ModelEventBase;

class HubEvents
{
public:
    // The lock of all model state (no lock needed to ask for it).
    virtual ZvMutex* eventsMutex() const = 0;
    // Queues a hub-level event for the UI thread; the hub owns it.
    virtual void queueEvent(ModelEvent* event) = 0;
    // Visits the hub's queued events, oldest first.
    virtual void forEachQueuedEvent(const std::function<void(ModelEventBase*)>& visit) const = 0;
    // A model enters the hub's model set (from its constructor); one that may be created
    // whenever, or any made while the hub initialises, stands with the hub.
    virtual void enterModel(Model* model, bool allowedToBeCreatedWhenever) = 0;
    virtual void leaveModel(Model* model, bool standingWhileAlive) = 0;
    // After every model destruction and every session step: the hub re-checks its shutdown.
    virtual void refreshDestroy() = 0;
    // The hub has not been destroyed (its canary is intact).
    virtual bool hubAlive() const = 0;

protected:
    ~HubEvents() = default;
};

} // namespace Models
} // namespace ClientCore
