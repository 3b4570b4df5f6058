#include "common/whiteboard/base_model.h"

#include <cassert>

namespace whiteboard {

bool BaseModel::fits(const Message& msg) const
{
    switch (msg.type()) {
    case Message::ADD_PATH:
        return msg.has_path() && msg.path() && paths_.count(msg.path()->id()) == 0;
    case Message::END_PATH:
        return msg.has_id() && paths_.count(msg.id());
    case Message::APPEND_TO_PATH:
        return msg.has_id() && paths_.count(msg.id()) && msg.has_commands();
    case Message::CHANGE_Z:
        return msg.has_id() && paths_.count(msg.id()) && msg.has_z();
    case Message::POINT:
        return msg.has_point();
    default:
        return false;
    }
}

void BaseModel::process_messages(const MessageBundle& bundle)
{
    for (const Message& msg : bundle) {
        if (!fits(msg)) {
            ++skipped_;
            continue;
        }
        switch (msg.type()) {
        case Message::ADD_PATH:
            process_add_path(msg);
            break;
        case Message::END_PATH:
            process_end_path(msg);
            break;
        case Message::APPEND_TO_PATH:
            process_append(msg);
            break;
        case Message::POINT:
            process_point(msg);
            break;
        case Message::CHANGE_Z:
            process_change_z(msg);
            break;
        default:
            break;
        }
    }
}

void BaseModel::process_add_path(const Message& msg)
{
    assert(msg.has_path());
    std::shared_ptr<Path> path = msg.path();
    assert(paths_.count(path->id()) == 0);
    paths_[path->id()] = path;
}

void BaseModel::process_end_path(const Message& msg)
{
    assert(msg.has_id());
    assert(paths_.count(msg.id()));
    Path& path = *paths_[msg.id()];
    path.reset_who();
    path.finish();
}

void BaseModel::process_append(const Message& msg)
{
    assert(msg.has_id());
    assert(paths_.count(msg.id()));
    assert(msg.has_commands());
    Path& path = *paths_[msg.id()];
    for (const Command& c : msg.commands()) {
        path.add_command(c);
    }
}

void BaseModel::process_change_z(const Message& msg)
{
    assert(msg.has_id());
    assert(paths_.count(msg.id()));
    assert(msg.has_z());
    paths_[msg.id()]->set_z(msg.z());
}

void BaseModel::process_point(const Message&) {}

} // namespace whiteboard
