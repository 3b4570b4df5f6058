#include "common/whiteboard/server_model.h"

#include <algorithm>

namespace whiteboard {

void ServerModel::add_client(std::shared_ptr<Transport> client)
{
    clients_.push_back(client);
    if (paths_.empty()) {
        return;
    }
    MessageBundle bundle;
    for (auto& entry : paths_) {
        bundle.add(Message::ADD_PATH).set_path(entry.second);
        if (entry.second->finished()) {
            bundle.add(Message::END_PATH).set_id(entry.first);
        }
    }
    client->send(bundle);
}

void ServerModel::remove_client(std::shared_ptr<Transport> client)
{
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void ServerModel::process(std::shared_ptr<Transport> from, const MessageBundle& bundle)
{
    sender_ = from;
    process_messages(bundle);
    // Copied first: a send may add or remove clients.
    std::vector<std::shared_ptr<Transport>> clients = clients_;
    for (const std::shared_ptr<Transport>& client : clients) {
        if (client != from) {
            client->send(bundle);
        }
    }
    sender_.reset();
}

void ServerModel::process_add_path(const Message& msg)
{
    std::shared_ptr<Path> path = msg.path();
    if (path->z() > max_z_) {
        max_z_ = path->z();
    } else {
        ++max_z_;
        if (sender_) {
            MessageBundle answer;
            Message& change = answer.add(Message::CHANGE_Z);
            change.set_id(path->id());
            change.set_z(max_z_);
            sender_->send(answer);
        }
        // The bundle being processed holds this same path, so it is forwarded re-stacked.
        path->set_z(max_z_);
    }
    BaseModel::process_add_path(msg);
}

} // namespace whiteboard
