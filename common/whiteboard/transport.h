// The outside ends of the whiteboard models: the transport that carries bundles between them,
// the clock they read, and the renderer that draws a client's paths. Transports and renderers
// are implemented outside this library (the media framework's whiteboard objects, the user
// interface); NullTransport and RealTimeSource are the defaults.
#pragma once

#include "common/whiteboard/geometry.h"
#include "common/whiteboard/message.h"
#include "common/whiteboard/path.h"

#include <cstdint>
#include <memory>
#include <string>

namespace whiteboard {

class ClientModel;
class ServerModel;

class Transport
{
public:
    virtual ~Transport() = default;
    // Delivers a copy of the bundle to the other side; the model keeps no reference to it.
    virtual void send(const MessageBundle& bundle) = 0;
    // Applies every bundle received since the last pump, in arrival order (a relay with this
    // transport as the sender); true when at least one was applied.
    virtual bool pump(ServerModel& model) = 0;
    virtual bool pump(ClientModel& model) = 0;
};

class NullTransport : public Transport
{
public:
    void send(const MessageBundle&) override {}
    bool pump(ServerModel&) override { return false; }
    bool pump(ClientModel&) override { return false; }
};

class TimeSource
{
public:
    virtual ~TimeSource() = default;
    // Nanoseconds of a monotonic clock.
    virtual int64_t get_time() = 0;
};

class RealTimeSource : public TimeSource
{
public:
    int64_t get_time() override;
};

class Renderer
{
public:
    enum {
        DRAW_FULL = 0,
        DRAW_FINISHED = 1,
        DRAW_AND_PRUNE = 2,
        DRAW_ACTIVE = 3,
        DRAW_HIGHLIGHTS = 4,
    };

    virtual ~Renderer() = default;
    virtual void draw_path(std::shared_ptr<Path> path) = 0;
    // An author label at a path's last point.
    virtual void draw_who(std::string name, Point at) = 0;
    virtual void draw_highlight(Point at) = 0;
    virtual int draw_mode() = 0;
};

} // namespace whiteboard
