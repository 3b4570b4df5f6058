// PairingSession: this client paired with a tavrin for a meetroom.
#pragma once

#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"

namespace ZvTavrinMessages {
struct PairingSession;
}

namespace ClientCore {
namespace Models {

class Tavrin;

struct PairingSessionCreateParameters;

class PairingSessionEvent : public TypedModelEvent
{
public:
    explicit PairingSessionEvent(int32_t type) : TypedModelEvent(type) {}
};

class PairingSession : public Model
{
public:
    struct CreateAttributes
    {
        const ZvTavrinMessages::PairingSession* session; // null: no details yet
    };

    PairingSession(UserModels* user, const CreateAttributes* attributes) : Model(user, false)
    {
        zv_guid_clear(&m_guid);
    }
    const std::string& getModelName() const override
    {
        static const std::string name("PairingSession");
        return name;
    }
    const ZvGuid* getGuid() const { return &m_guid; }
    // The paired tavrin, or null.
    Tavrin* getTavrin() const { return m_tavrin; }

protected:
    ZvGuid m_guid;
    Tavrin* m_tavrin = nullptr;
};

PairingSession* createPairingSession(UserModels* user, const ReferenceDetails& details,
                                     const PairingSession::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
