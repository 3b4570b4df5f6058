// Whiteboard path: one stroke of the drawing, with the pen it is drawn with, its identity across
// all participants, its stacking order (z) and how much of it has been sent to the others.
// Models and messages share paths through std::shared_ptr.
#pragma once

#include "common/whiteboard/command.h"
#include "common/whiteboard/geometry.h"
#include "common/whiteboard/path_id.h"
#include "common/whiteboard/pen_attrs.h"

#include <optional>
#include <ostream>
#include <string>

namespace whiteboard {

class Path
{
public:
    typedef CommandList::iterator iterator;
    typedef CommandList::const_iterator const_iterator;

    Path(const PathID& id, const PenAttrs& attrs, bool local, unsigned z);

    const PathID& id() const { return id_; }
    void set_id(const PathID& id) { id_ = id; }
    bool local() const { return local_; }
    unsigned z() const { return z_; }
    void set_z(unsigned z) { z_ = z; }
    const PenAttrs& attrs() const { return attrs_; }

    // By z, then by identity.
    bool operator<(const Path& o) const;

    // Appends and grows the box by the command's end point.
    void add_command(const Command& c);
    // These leave the box as it is.
    iterator insert(iterator pos, const Command& c) { return commands_.insert(pos, c); }
    iterator erase(const iterator& pos) { return commands_.erase(pos); }
    void empty() { commands_.clear(); }

    size_t size() const { return commands_.size(); }
    iterator begin() { return commands_.begin(); }
    iterator end() { return commands_.end(); }
    const_iterator begin() const { return commands_.begin(); }
    const_iterator end() const { return commands_.end(); }
    CommandList& back_inserter() { return commands_; }

    const BoundingBox& bbox() const { return bbox_; }
    // Rebuilds the box from all commands, curve control points included.
    void calculate_bbox();
    bool intersects(const BoundingBox& box) const { return bbox_.intersects(box); }
    int weight() const;

    const std::optional<std::string>& who() const { return who_; }
    void set_who(const std::string& who) { who_ = who; }
    void reset_who() { who_.reset(); }

    void finish() { finished_ = true; }
    bool finished() const { return finished_; }

    void commands_to_svg(std::ostream& os) const { commands_.to_svg(os); }
    // Appends copies of the commands not yet sent.
    void unsent_commands(CommandList& out) const;
    // Marks every command as sent; an empty path is left alone.
    void update_sent();
    bool partial_sent() const { return partial_sent_; }
    bool unsent_waiting() const { return sent_ != commands_.size(); }
    // The stored end point of the last command, (0, 0) for an empty path.
    Point last_point() const;

    // Replaces a stroke by fitted curves when they weigh less.
    void simplify(bool always);

private:
    CommandList commands_;
    PenAttrs attrs_;
    PathID id_;
    bool local_;
    std::optional<std::string> who_;
    BoundingBox bbox_;
    bool finished_ = false;
    bool partial_sent_ = false;
    size_t sent_ = 0;
    unsigned z_;
};

} // namespace whiteboard
