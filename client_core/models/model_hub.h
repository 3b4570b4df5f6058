// ModelHub: the hub as its models see it, through its doors: finding and creating models
// (ModelFinder), the sets they enter and the standing lists (ModelRegistry), the event queue
// and its lock (HubEvents), the session's servers and XMPP client (HubSession), the active call,
// endpoint and pairing session (HubActiveState), and retiring objects (Retirement). It holds no
// data: UserModels, the one hub, implements every door, and its state is its own. Each door's
// header says which lock its functions need.
#pragma once

#include "client_core/models/hub_active_state.h"
#include "client_core/models/hub_events.h"
#include "client_core/models/hub_session.h"
#include "client_core/models/model_finder.h"
#include "client_core/models/model_registry.h"
#include "client_core/models/retirement.h"

#include <cstdint>

namespace ClientCore {
namespace Models {

class ModelHub : public ModelFinder,
                 public ModelRegistry,
                 public HubEvents,
                 public HubSession,
                 public HubActiveState,
                 public Retirement
{
public:
    static const uint32_t CANARY_ALIVE = 0x12345678;
    static const uint32_t CANARY_DEAD = 0x00DEAD00;

    ModelHub(const ModelHub&) = delete;
    ModelHub& operator=(const ModelHub&) = delete;

protected:
    ModelHub() = default;
    ~ModelHub() = default;
};

} // namespace Models
} // namespace ClientCore
