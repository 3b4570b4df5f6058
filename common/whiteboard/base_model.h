// The whiteboard model that client and relay share: the paths by identity, and the application
// of received messages to them. Received bundles are outside input: a message that does not fit
// the model (an ADD_PATH for a known id, an END_PATH, APPEND_TO_PATH or CHANGE_Z for an unknown
// one, a message without its fields, an INVALID message) is skipped and counted, never asserted
// on. A model is used by one thread at a time.
#pragma once

#include "common/whiteboard/message.h"
#include "common/whiteboard/path.h"
#include "common/whiteboard/path_id.h"

#include <map>
#include <memory>

namespace whiteboard {

class BaseModel
{
public:
    typedef std::map<PathID, std::shared_ptr<Path>> PathMap;

    virtual ~BaseModel() = default;

    // Applies the messages in bundle order.
    void process_messages(const MessageBundle& bundle);

    const PathMap& paths() const { return paths_; }
    // How many received messages were skipped because they did not fit the model.
    unsigned skipped_messages() const { return skipped_; }

protected:
    // Each is called only with a message that fits the model.
    virtual void process_add_path(const Message& msg);
    virtual void process_end_path(const Message& msg);
    virtual void process_append(const Message& msg);
    virtual void process_change_z(const Message& msg);
    virtual void process_point(const Message& msg);

    PathMap paths_;

private:
    bool fits(const Message& msg) const;

    unsigned skipped_ = 0;
};

} // namespace whiteboard
