// whiteboard::ServerModel: the relay where the bundles of all participants meet. It keeps its
// own copy of the drawing, settles the stacking order (a new path's z is accepted only when it
// is above every z accepted so far; otherwise the path is given the next z, its author is told
// with CHANGE_Z, and it is forwarded already re-stacked) and forwards every bundle, unchanged
// otherwise, to the other participants.
//
// How to use: add_client(t) for each connection (a late joiner gets every path at once);
// process(from, bundle) for each received bundle (usually through the transport's pump);
// remove_client(t) when a connection goes. A relay is used by one thread at a time.
#pragma once

#include "common/whiteboard/base_model.h"
#include "common/whiteboard/message.h"
#include "common/whiteboard/transport.h"

#include <memory>
#include <vector>

namespace whiteboard {

class ServerModel : private BaseModel
{
public:
    ServerModel() = default;
    ~ServerModel() override = default;

    void add_client(std::shared_ptr<Transport> client);
    void remove_client(std::shared_ptr<Transport> client);
    void process(std::shared_ptr<Transport> from, const MessageBundle& bundle);

    using BaseModel::PathMap;
    using BaseModel::paths;
    using BaseModel::skipped_messages;
    unsigned max_z() const { return max_z_; }

private:
    void process_add_path(const Message& msg) override;

    std::vector<std::shared_ptr<Transport>> clients_;
    unsigned max_z_ = 0;
    std::shared_ptr<Transport> sender_;
};

} // namespace whiteboard
