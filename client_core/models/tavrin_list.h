// TavrinList: the room devices (tavrins) the server lists for the user. Empty in this program:
// no tavrin list is received, so tavrins arise from lookups only.
#pragma once

#include "client_core/models/model.h"

#include <set>

namespace ClientCore {
namespace Models {

class Tavrin;

// Holds no reference on the tavrin.
class TavrinListEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_ADD = 0,
        EVENT_TYPE_REMOVE = 1,
    };
    TavrinListEvent(int32_t type, Tavrin* tavrin) : TypedModelEvent(type), m_tavrin(tavrin) {}
    Tavrin* getTavrin() const { return m_tavrin; }
    static TavrinListEvent* createAddEvent(Tavrin* tavrin)
    {
        return new TavrinListEvent(EVENT_TYPE_ADD, tavrin);
    }
    static TavrinListEvent* createRemoveEvent(Tavrin* tavrin)
    {
        return new TavrinListEvent(EVENT_TYPE_REMOVE, tavrin);
    }

private:
    Tavrin* m_tavrin;
};

class TavrinListEnumerator
{
public:
    virtual ~TavrinListEnumerator() = default;
    virtual void tavrin(Tavrin* tavrin) = 0;
};

class TavrinList : public Model
{
public:
    explicit TavrinList(ModelHub* user) : Model(user, false) {}
    // Events mutex held.
    ~TavrinList() override;
    const std::string& getModelName() const override;
    void writeDebug(TextWriter* writer) const override;
    // Events mutex held.
    void addTavrin(Tavrin* tavrin);
    void removeTavrin(Tavrin* tavrin);
    // UI thread.
    TavrinListEvent* processEvent();
    unsigned enumerate(TavrinListEnumerator* enumerator) const;

private:
    std::set<Tavrin*> m_tavrins;
};

TavrinList* createTavrinList(ModelHub* user, const ReferenceDetails& details);

} // namespace Models
} // namespace ClientCore
