// Tavrin: a room device the user can pair this client with.
#pragma once

#include "client_core/models/generic_endpoint.h"
#include "client_core/models/model.h"

#include <string>

namespace ClientCore {
namespace ZvControl {
class TavrinListEntryInterface;
}

namespace Models {

struct TavrinLookupParameters
{
    std::string jid;
    uint32_t uid;
    uint32_t lookupKind; // 0 by JID, 1 by uid
};

class TavrinEvent : public TypedModelEvent
{
public:
    explicit TavrinEvent(int32_t type) : TypedModelEvent(type) {}
};

class Tavrin : public Model, public Endpoint
{
public:
    struct CreateAttributes
    {
        const ZvControl::TavrinListEntryInterface* entry; // null: looked up later
    };

    Tavrin(UserModels* user, const CreateAttributes* attributes) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("Tavrin");
        return name;
    }
    const std::string& getJid() const { return m_jid; }
    unsigned getUid() const { return m_uid; }
    // 0 nonexistent, 1 looking up, 2 lookup failed, 3 created.
    int getState() const { return m_state; }

protected:
    std::string m_jid;
    unsigned m_uid = 0;
    int m_state = 0;
};

Tavrin* createTavrin(UserModels* user, const ReferenceDetails& details,
                     const Tavrin::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
