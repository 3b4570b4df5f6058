// The events of the model framework: the polymorphic base every model's event family derives
// from, the queue the events wait on (a model's own, the hub's) and the hub's own family.
// Apart from model.h so that the hub's model-facing part (model_hub.h) can hold its queue
// without the Model class.
#pragma once

#include "client_core/models/event_block_pool.h"

#include <cstddef>
#include <cstdint>

namespace ClientCore {
namespace Models {

class Model;

// The polymorphic base of every event. An event that names models other than the one whose
// queue it sits on references each of them in its constructor (referenceModelImpl) and
// releases them in its destructor (releaseModelImpl), so it keeps them alive while queued.
// Events are always deleted with the events mutex held.
class ModelEventBase
{
public:
    ModelEventBase() = default;
    virtual ~ModelEventBase() = default;
    ModelEventBase(const ModelEventBase&) = delete;
    ModelEventBase& operator=(const ModelEventBase&) = delete;
    // Events come and go in bursts (a roster's presence changes): their memory is recycled.
    static void* operator new(std::size_t size) { return eventBlockAllocate(size); }
    static void operator delete(void* block, std::size_t size) { eventBlockRelease(block, size); }

    // Null models are skipped.
    void referenceModelImpl(Model* model, const char* file, unsigned line) const;
    void releaseModelImpl(Model* model, const char* file, unsigned line) const;

    // The queue an event waits on (ModelEventQueue): nested, so that it alone reaches the link.
    class Queue;

private:
    ModelEventBase* m_queueNext = nullptr; // the next event of the queue it waits on
};

// A first-in first-out queue of events, linked through the events themselves so that queuing
// never allocates. Guarded by the events mutex of its owner.
class ModelEventBase::Queue
{
public:
    Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    void append(ModelEventBase* event)
    {
        event->m_queueNext = nullptr;
        if (m_tail)
            m_tail->m_queueNext = event;
        else
            m_head = event;
        m_tail = event;
        ++m_count;
    }
    // The oldest event, or null.
    ModelEventBase* pop()
    {
        ModelEventBase* event = m_head;
        if (!event)
            return nullptr;
        m_head = event->m_queueNext;
        if (!m_head)
            m_tail = nullptr;
        event->m_queueNext = nullptr;
        --m_count;
        return event;
    }
    bool empty() const { return m_count == 0; }
    unsigned count() const { return m_count; }
    // Visits the waiting events, oldest first (the events mutex is held).
    template <typename Visit> void forEach(Visit visit) const
    {
        for (ModelEventBase* event = m_head; event; event = event->m_queueNext)
            visit(event);
    }

private:
    ModelEventBase* m_head = nullptr;
    ModelEventBase* m_tail = nullptr;
    unsigned m_count = 0;
};

using ModelEventQueue = ModelEventBase::Queue;

// An event with a 32-bit type code first: the shape of every model's event family.
class TypedModelEvent : public ModelEventBase
{
public:
    explicit TypedModelEvent(int32_t type) : m_type(type) {}
    int32_t getType() const { return m_type; }

private:
    int32_t m_type;
};

// The family of the hub's own events (codes 1 to 20, user_models_events.h).
class ModelEvent : public TypedModelEvent
{
public:
    explicit ModelEvent(int32_t type) : TypedModelEvent(type) {}
};

} // namespace Models
} // namespace ClientCore
