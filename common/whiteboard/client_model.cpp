#include "common/whiteboard/client_model.h"

#include <algorithm>
#include <cassert>

namespace whiteboard {

namespace {

// Live strokes are sent at most this often while points arrive.
const int64_t LIVE_SEND_INTERVAL_NS = 50000000;
// A received highlight point is drawn for this long.
const int64_t HIGHLIGHT_LIFETIME_NS = 501000000;

bool pathOrder(const std::shared_ptr<Path>& a, const std::shared_ptr<Path>& b)
{
    return *a < *b;
}

void sortIfNeeded(ClientModel::PathList& list)
{
    if (!std::is_sorted(list.begin(), list.end(), pathOrder)) {
        list.sort(pathOrder);
    }
}

} // namespace

ClientModel::ClientModel() : ClientModel(std::make_shared<NullTransport>()) {}

ClientModel::ClientModel(std::shared_ptr<Transport> transport)
    : ClientModel(std::move(transport), std::make_shared<RealTimeSource>())
{
}

ClientModel::ClientModel(std::shared_ptr<Transport> transport,
                         std::shared_ptr<TimeSource> timeSource)
    : transport_(transport ? std::move(transport) : std::make_shared<NullTransport>()),
      time_source_(timeSource ? std::move(timeSource) : std::make_shared<RealTimeSource>())
{
    zv_guid_generate(&guid_);
}

void ClientModel::pen_event(PenEvent& event, unsigned long long time)
{
    (void)time;
    std::lock_guard<std::mutex> hold(lock_);
    if (auto* down = std::get_if<PenDownEvent>(&event)) {
        down->pen = pen_down_locked(down->attrs);
    } else if (auto* up = std::get_if<PenUpEvent>(&event)) {
        pen_up_locked(up->pen);
    } else if (auto* add = std::get_if<AddPointEvent>(&event)) {
        add_point_locked(add->x, add->y, add->pen);
    } else if (auto* pt = std::get_if<PointEvent>(&event)) {
        point_locked(pt->x, pt->y);
    }
}

int ClientModel::pen_down(const PenAttrs& attrs)
{
    std::lock_guard<std::mutex> hold(lock_);
    return pen_down_locked(attrs);
}

void ClientModel::pen_up(int pen)
{
    std::lock_guard<std::mutex> hold(lock_);
    pen_up_locked(pen);
}

void ClientModel::add_point(float x, float y, int pen)
{
    std::lock_guard<std::mutex> hold(lock_);
    add_point_locked(x, y, pen);
}

void ClientModel::point(float x, float y)
{
    std::lock_guard<std::mutex> hold(lock_);
    point_locked(x, y);
}

bool ClientModel::pen_is_down(int pen) const
{
    std::lock_guard<std::mutex> hold(lock_);
    return pens_.count(pen) != 0;
}

void ClientModel::update_bundle(MessageBundle& bundle, int pen)
{
    std::lock_guard<std::mutex> hold(lock_);
    update_bundle_locked(bundle, pen);
}

void ClientModel::send_live_paths()
{
    std::lock_guard<std::mutex> hold(lock_);
    send_live_paths_locked();
}

void ClientModel::process(const MessageBundle& bundle)
{
    std::lock_guard<std::mutex> hold(lock_);
    process_messages(bundle);
}

void ClientModel::set_who(const std::string& who)
{
    std::lock_guard<std::mutex> hold(lock_);
    who_ = who;
}

std::shared_ptr<Transport> ClientModel::get_transport() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return transport_;
}

unsigned ClientModel::next_z() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return next_z_;
}

int ClientModel::pen_down_locked(const PenAttrs& attrs)
{
    last_send_ = time_source_->get_time();
    PathID id;
    id.guid = guid_;
    id.number = static_cast<unsigned>(next_number_++);
    auto path = std::make_shared<Path>(id, attrs, true, next_z_++);
    if (attrs.live() && who_) {
        path->set_who(*who_);
    }
    int pen = 0;
    while (pens_.count(pen)) {
        ++pen;
    }
    pens_[pen] = path;
    paths_[id] = path;
    active_.push_back(path);
    return pen;
}

void ClientModel::add_point_locked(float x, float y, int pen)
{
    assert(pens_.count(pen));
    Path& path = *pens_[pen];
    if (path.size() == 0) {
        path.add_command(Command(Command::MOVETO, x, y, false));
    } else {
        switch (path.attrs().mode()) {
        case PenAttrs::FREEHAND:
            path.add_command(Command(Command::LINETO, x, y, false));
            break;
        case PenAttrs::LINE:
            while (path.size() > 1) {
                path.erase(path.end() - 1);
            }
            path.add_command(Command(Command::LINETO, x, y, false));
            break;
        default:
            assert(0);
        }
    }
    if (time_source_->get_time() - last_send_ >= LIVE_SEND_INTERVAL_NS) {
        send_live_paths_locked();
    }
}

void ClientModel::send_live_paths_locked()
{
    MessageBundle bundle;
    for (auto& entry : pens_) {
        if (entry.second->attrs().live()) {
            update_bundle_locked(bundle, entry.first);
        }
    }
    transport_->send(bundle);
    last_send_ = time_source_->get_time();
}

void ClientModel::update_bundle_locked(MessageBundle& bundle, int pen)
{
    assert(pens_.count(pen));
    std::shared_ptr<Path> path = pens_[pen];
    switch (path->attrs().mode()) {
    case PenAttrs::FREEHAND:
        if (!path->partial_sent()) {
            // A stroke without points is announced with its first point: an empty path stays
            // unsent, so announcing it now would repeat its id with the points later, and
            // receivers drop a repeated id with the points it carries.
            if (path->size() != 0) {
                bundle.add(Message::ADD_PATH).set_path(path);
            }
        } else if (path->unsent_waiting()) {
            CommandList unsent;
            path->unsent_commands(unsent);
            Message& m = bundle.add(Message::APPEND_TO_PATH);
            m.set_id(path->id());
            m.copy_commands(unsent);
        }
        path->update_sent();
        break;
    case PenAttrs::LINE:
        bundle.add(Message::ADD_PATH).set_path(path);
        break;
    default:
        assert(0);
    }
}

void ClientModel::pen_up_locked(int pen)
{
    assert(pens_.count(pen));
    std::shared_ptr<Path> path = pens_[pen];
    path->reset_who();
    path->finish();
    MessageBundle bundle;
    if (!path->partial_sent()) {
        if (path->attrs().simplify()) {
            path->simplify(path->attrs().always_simplify());
        }
        bundle.add(Message::ADD_PATH).set_path(path);
    } else if (path->unsent_waiting()) {
        update_bundle_locked(bundle, pen);
    }
    bundle.add(Message::END_PATH).set_id(path->id());
    transport_->send(bundle);
    pens_.erase(pen);
}

void ClientModel::point_locked(float x, float y)
{
    MessageBundle bundle;
    Message& m = bundle.add(Message::POINT);
    PathID id;
    id.guid = guid_;
    id.number = static_cast<unsigned>(next_number_++);
    m.set_id(id);
    m.set_point(Point(x, y));
    if (who_) {
        m.set_who(*who_);
    }
    transport_->send(bundle);
}

void ClientModel::set_transport(std::shared_ptr<Transport> transport)
{
    std::lock_guard<std::mutex> hold(lock_);
    transport_ = transport ? std::move(transport) : std::make_shared<NullTransport>();
    MessageBundle bundle;
    for (auto& entry : paths_) {
        bundle.add(Message::ADD_PATH).set_path(entry.second);
    }
    transport_->send(bundle);
}

bool ClientModel::pump()
{
    // The transport applies what it has through process(), which takes the lock.
    return get_transport()->pump(*this);
}

void ClientModel::process_add_path(const Message& msg)
{
    BaseModel::process_add_path(msg);
    std::shared_ptr<Path> path = msg.path();
    if (path->z() >= next_z_) {
        next_z_ = path->z() + 1;
    }
    active_.push_back(path);
}

void ClientModel::process_change_z(const Message& msg)
{
    if (msg.z() >= next_z_) {
        next_z_ = msg.z() + 1;
    }
    BaseModel::process_change_z(msg);
    sortIfNeeded(active_);
    sortIfNeeded(finished_);
}

void ClientModel::process_point(const Message& msg)
{
    highlights_.push_back(std::make_pair(msg.point(), time_source_->get_time()));
}

void ClientModel::draw(Renderer& renderer, BoundingBox* clip)
{
    const int mode = renderer.draw_mode();
    std::lock_guard<std::mutex> hold(lock_);
    switch (mode) {
    case Renderer::DRAW_FULL:
        draw_full_locked(renderer, clip);
        break;
    case Renderer::DRAW_FINISHED:
        draw_list(renderer, clip, finished_, false);
        break;
    case Renderer::DRAW_AND_PRUNE:
        draw_and_prune_locked(renderer, clip);
        break;
    case Renderer::DRAW_ACTIVE:
        draw_list(renderer, clip, active_, true);
        break;
    case Renderer::DRAW_HIGHLIGHTS:
        draw_highlights_locked(renderer);
        break;
    default:
        break;
    }
}

void ClientModel::draw_one(Renderer& renderer, BoundingBox* clip, const std::shared_ptr<Path>& path,
                           bool labels)
{
    if (clip && !path->intersects(*clip)) {
        return;
    }
    renderer.draw_path(path);
    if (labels && path->who()) {
        renderer.draw_who(*path->who(), path->last_point());
    }
}

void ClientModel::draw_list(Renderer& renderer, BoundingBox* clip, const PathList& list,
                            bool labels)
{
    for (const std::shared_ptr<Path>& path : list) {
        draw_one(renderer, clip, path, labels);
    }
}

void ClientModel::draw_full(Renderer& renderer, BoundingBox* clip)
{
    std::lock_guard<std::mutex> hold(lock_);
    draw_full_locked(renderer, clip);
}

void ClientModel::draw_full_locked(Renderer& renderer, BoundingBox* clip)
{
    draw_list(renderer, clip, finished_, false);
    draw_list(renderer, clip, active_, true);
}

void ClientModel::draw_finished(Renderer& renderer, BoundingBox* clip)
{
    std::lock_guard<std::mutex> hold(lock_);
    draw_list(renderer, clip, finished_, false);
}

void ClientModel::draw_and_prune_finished_from_active(Renderer& renderer, BoundingBox* clip)
{
    std::lock_guard<std::mutex> hold(lock_);
    draw_and_prune_locked(renderer, clip);
}

void ClientModel::draw_and_prune_locked(Renderer& renderer, BoundingBox* clip)
{
    auto it = active_.begin();
    while (it != active_.end() && (*it)->finished()) {
        draw_one(renderer, clip, *it, true);
        ++it;
    }
    finished_.splice(finished_.end(), active_, active_.begin(), it);
}

void ClientModel::draw_active(Renderer& renderer, BoundingBox* clip)
{
    std::lock_guard<std::mutex> hold(lock_);
    draw_list(renderer, clip, active_, true);
}

void ClientModel::draw_highlights(Renderer& renderer)
{
    std::lock_guard<std::mutex> hold(lock_);
    draw_highlights_locked(renderer);
}

void ClientModel::draw_highlights_locked(Renderer& renderer)
{
    const int64_t now = time_source_->get_time();
    auto kept = highlights_.begin();
    for (auto it = highlights_.begin(); it != highlights_.end(); ++it) {
        if (now - it->second < HIGHLIGHT_LIFETIME_NS) {
            renderer.draw_highlight(it->first);
            *kept++ = *it;
        }
    }
    highlights_.erase(kept, highlights_.end());
}

} // namespace whiteboard
