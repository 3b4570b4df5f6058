// whiteboard::ClientModel: one participant's copy of the shared drawing. It turns the local
// user's pen events into paths and messages, applies the bundles it receives, and draws through
// a Renderer.
//
// How to use:
// 1. auto model = std::make_shared<ClientModel>(transport, timeSource); always held by
//    std::shared_ptr (the media framework hands out shared references).
// 2. set_transport(t) when the connection is up: it sends every path the model holds.
// 3. Feed pen events (pen_event, or pen_down / add_point / pen_up / point); live strokes are
//    sent at most every 50 ms while points arrive, others at pen up.
// 4. pump() (or the transport's pump) applies received bundles; draw(renderer, clip) draws.
// Pen events, drawing and received bundles may come from different threads (the UI draws and
// annotates while the media framework applies what arrives): each public call holds the model's
// lock. The accessors returning references (paths, active, finished) are for a model nothing
// else uses at the time. The transport's send is called with the lock held, so it must not call
// back into the model; its pump is called without it. A Renderer is called with the lock held
// too and must not call the model either.
#pragma once

#include "common/whiteboard/base_model.h"
#include "common/whiteboard/geometry.h"
#include "common/whiteboard/message.h"
#include "common/whiteboard/pen_attrs.h"
#include "common/whiteboard/transport.h"
#include "common/zv_random/zv_guid.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace whiteboard {

struct PenDownEvent
{
    PenAttrs attrs;
    // Filled in by the model.
    int pen = 0;
};

struct PenUpEvent
{
    int pen = 0;
};

struct AddPointEvent
{
    float x = 0;
    float y = 0;
    int pen = 0;
};

struct PointEvent
{
    float x = 0;
    float y = 0;
};

typedef std::variant<PenDownEvent, PenUpEvent, AddPointEvent, PointEvent> PenEvent;

class ClientModel : private BaseModel, public std::enable_shared_from_this<ClientModel>
{
public:
    typedef std::list<std::shared_ptr<Path>> PathList;

    ClientModel();
    explicit ClientModel(std::shared_ptr<Transport> transport);
    ClientModel(std::shared_ptr<Transport> transport, std::shared_ptr<TimeSource> timeSource);
    ~ClientModel() override = default;

    // A pen-down event gets its pen number written back. The time is not used.
    void pen_event(PenEvent& event, unsigned long long time);
    // Starts a stroke; returns the smallest free pen number.
    int pen_down(const PenAttrs& attrs);
    void pen_up(int pen);
    void add_point(float x, float y, int pen);
    // Sends a highlight point.
    void point(float x, float y);
    bool pen_is_down(int pen) const;

    void update_bundle(MessageBundle& bundle, int pen);
    void send_live_paths();

    void draw(Renderer& renderer, BoundingBox* clip);
    void draw_full(Renderer& renderer, BoundingBox* clip);
    void draw_finished(Renderer& renderer, BoundingBox* clip);
    void draw_and_prune_finished_from_active(Renderer& renderer, BoundingBox* clip);
    void draw_active(Renderer& renderer, BoundingBox* clip);
    void draw_highlights(Renderer& renderer);

    void process(const MessageBundle& bundle);
    void set_who(const std::string& who);
    // Replaces the transport and sends it every path the model holds.
    void set_transport(std::shared_ptr<Transport> transport);
    std::shared_ptr<Transport> get_transport() const;
    bool pump();
    void undo() {}
    void cleanup(MessageBundle&) {}

    using BaseModel::PathMap;
    using BaseModel::paths;
    using BaseModel::skipped_messages;
    const PathList& active() const { return active_; }
    const PathList& finished() const { return finished_; }
    unsigned next_z() const;
    const ZvGuid& guid() const { return guid_; }

private:
    // The same calls with the lock already held.
    int pen_down_locked(const PenAttrs& attrs);
    void pen_up_locked(int pen);
    void add_point_locked(float x, float y, int pen);
    void point_locked(float x, float y);
    void update_bundle_locked(MessageBundle& bundle, int pen);
    void send_live_paths_locked();
    void draw_full_locked(Renderer& renderer, BoundingBox* clip);
    void draw_and_prune_locked(Renderer& renderer, BoundingBox* clip);
    void draw_highlights_locked(Renderer& renderer);

    void process_add_path(const Message& msg) override;
    void process_change_z(const Message& msg) override;
    void process_point(const Message& msg) override;

    void draw_list(Renderer& renderer, BoundingBox* clip, const PathList& list, bool labels);
    void draw_one(Renderer& renderer, BoundingBox* clip, const std::shared_ptr<Path>& path,
                  bool labels);

    mutable std::mutex lock_;
    std::shared_ptr<Transport> transport_;
    std::shared_ptr<TimeSource> time_source_;
    ZvGuid guid_;
    int next_number_ = 0;
    std::optional<std::string> who_;
    int64_t last_send_ = 0;
    std::map<int, std::shared_ptr<Path>> pens_;
    PathList active_;
    PathList finished_;
    unsigned next_z_ = 1;
    std::vector<std::pair<Point, int64_t>> highlights_;
};

} // namespace whiteboard
