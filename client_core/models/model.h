// The model framework: every object of the client core that the user interface shows is a
// Model that belongs to one UserModels hub. Network threads never change what the UI sees;
// they queue events, and the UI thread applies them one at a time.
//
// How to use (a model class):
// 1. Derive from Model; construct with the hub's events mutex held (the creator owns the one
//    reference the model starts with).
// 2. On any thread, with the events mutex held: build an event of the class's family and
//    pushEventImpl(event, __FILE__, __LINE__); the desktop layer's event() is told.
// 3. On the UI thread, processEvent() (per class) pops one event with popEvent<Family>() under
//    the mutex, applies it without the mutex and hands it back; the caller deletes it with the
//    events mutex held.
// 4. References are taken and dropped with signalReference / signalRelease naming the referrer
//    and the source position; the core count and the desktop count move together. The object
//    is deleted by the desktop layer on the UI thread, under the events mutex, once both are 0.
// Broken invariants end the process through assertions; there are no error returns.
// Reaches the hub through: HubEvents (model_hub.h).
#pragma once

#include "client_core/models/model_event.h"
#include "common/zv_environment/zv_assert.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TextWriter;

namespace ClientCore {
namespace Models {

class Model;
class ModelHub;
class UserModels;

// Who takes or drops a reference, and where in the source.
struct ReferenceDetails
{
    const void* referrer;
    const char* file;
    uint32_t line;
};

// The owner of the hub, implemented once by the desktop layer.
class ModelEventHandler
{
public:
    virtual ~ModelEventHandler() = default;
    // A hub-level event has been queued (called with the events mutex held).
    virtual void event() = 0;
    // Prints "Error %s:%u: %s\n" and stops the process.
    virtual void error(const char* file, unsigned line, const char* message);
};

class Model
{
public:
    static const uint32_t CANARY_ALIVE = 0x12345678;
    static const uint32_t CANARY_DEAD = 0x00DEAD00;

    // Events mutex held. Only local video sources pass allowedToBeCreatedWhenever.
    Model(ModelHub* user, bool allowedToBeCreatedWhenever);
    // Events mutex held; no queued event and no core reference may be left.
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // "Unprocessed events %u\n"; classes add their own lines.
    virtual void writeDebug(TextWriter* writer) const;
    virtual const std::string& getModelName() const = 0;
    // The desktop layer's side: a new event is queued; a core reference was taken / dropped.
    // Called with the events mutex held; they must not take it.
    virtual void event() = 0;
    virtual void userModelsReference(const ReferenceDetails& details) = 0;
    virtual void userModelsRelease(const ReferenceDetails& details) = 0;

    void signalReference(const void* referrer, const char* file, unsigned line);
    // Never deletes anything itself.
    void signalRelease(const void* referrer, const char* file, unsigned line);
    // No core reference is left (the desktop layer may still hold the object).
    bool isDestroyed() const { return m_coreReferenceCount == 0; }

    // The hub as the models see it.
    ModelHub* getModelHub() const { return m_user; }
    int32_t getCoreReferenceCount() const { return m_coreReferenceCount; }
    // The hub or a call hands a creation reference to the UI, or a caller keeps the one it
    // made: the core count drops or rises again without telling the desktop layer, which keeps
    // its own count.
    void handOverCreationReference();
    void takeBackCreationReference();
    size_t getEventCount() const { return m_events.count(); }

    void iMustHaveEventsMutexLocked() const;
    void iMustNotHaveEventsMutexLocked() const;

    // Events mutex held: leaves the hub's model set and lets the hub re-check its shutdown.
    void RemoveFromUserModels();

protected:
    void pushEventImpl(ModelEventBase* event, const char* file, unsigned line);

    // Events mutex held: the oldest event of the queue, or null. The queue's reference on this
    // model is given up; the event keeps any other model it names.
    template <typename EventType> EventType* popEvent()
    {
        ModelEventBase* event = popEventBase(__FILE__, __LINE__);
        return static_cast<EventType*>(event);
    }

private:
    ModelEventBase* popEventBase(const char* file, unsigned line);

    ModelHub* m_user;
    int32_t m_coreReferenceCount;
    uint32_t m_canary;
    ModelEventQueue m_events;
    bool m_inModelSet;
    bool m_standingWhileAlive;
};

} // namespace Models
} // namespace ClientCore
