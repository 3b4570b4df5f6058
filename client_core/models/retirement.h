// Retirement: how a model gives up an object with the events mutex held that must be deleted
// without it (deleting it waits for network threads that take the mutex), and the deletion
// bracket the desktop layer deletes models in. retire() and keepUntilDestroyed() are called with
// the events mutex held; flushRetired() and the bracket without it.
#pragma once

namespace ClientCore {
namespace Models {

class Retirement
{
public:
    class Retired
    {
    public:
        virtual ~Retired() = default;
    };
    // Takes ownership: deleted when the deletion bracket ends (doneDeletingObject) or with the
    // hub.
    virtual void retire(Retired* object) = 0;
    // Takes ownership: deleted only with the hub (for what a network thread may still call
    // after its owner went).
    virtual void keepUntilDestroyed(Retired* object) = 0;
    // Deletes what was retired so far (the deletion bracket does the same at its end).
    virtual void flushRetired() = 0;
    // The bracket around the desktop layer's deletion of models (UI thread).
    virtual void deletingObject() = 0;
    virtual void doneDeletingObject() = 0;

protected:
    ~Retirement() = default;
};

} // namespace Models
} // namespace ClientCore
