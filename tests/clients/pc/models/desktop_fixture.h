// What the desktop bridges' tests share: one Qt application on the main thread (offscreen), the
// desktop's models brought up once per process as the program does (XMPP glue, event types,
// event cannon, models), the Qt event loop run until a condition holds, a hub event queued as the
// core would queue it, and the reference lines captured in a file.
#pragma once

#include "client_core/models/user_models.h"
#include "client_core/models/user_models_events.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace desktoptest {

// Once per process, on the main thread: Qt application, runtime, XMPP glue, posted events and
// the models (PcClient::Models::init with the reference stream below).
void initDesktop();
ClientCore::Models::UserModels* hub();

// Delivers the posted events until the condition holds (true) or the time is up (false).
bool runUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds limit = std::chrono::milliseconds(20000));
// Delivers what has been posted so far, and what that posts in turn.
void deliverPosted();

// Queues an event on the hub as its network handlers do (events mutex held), which posts one
// model event to the handler.
// whileQueued (optional) runs right after, with the events mutex still held.
void queueHubEvent(ClientCore::Models::ModelEvent* event,
                   const std::function<void()>& whileQueued = nullptr);

// The reference-debug stream: lines written while a capture lives are in text().
class ReferenceLines
{
public:
    ReferenceLines();
    ~ReferenceLines();
    std::string text() const;

private:
    std::string m_path;
};

} // namespace desktoptest
