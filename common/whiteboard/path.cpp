#include "common/whiteboard/path.h"

#include "common/whiteboard/curve_fit.h"

#include <cmath>

namespace whiteboard {

Path::Path(const PathID& id, const PenAttrs& attrs, bool local, unsigned z)
    : attrs_(attrs), id_(id), local_(local), z_(z)
{
}

bool Path::operator<(const Path& o) const
{
    if (z_ != o.z_) {
        return z_ < o.z_;
    }
    return id_ < o.id_;
}

void Path::add_command(const Command& c)
{
    commands_.add_command(c);
    bbox_.extend(c.x(), c.y());
}

void Path::calculate_bbox()
{
    bbox_.reset();
    for (const Command& c : commands_) {
        bbox_.extend_cmd(c);
    }
}

int Path::weight() const
{
    int total = 0;
    for (const Command& c : commands_) {
        total += c.weight();
    }
    return total;
}

void Path::unsent_commands(CommandList& out) const
{
    size_t index = 0;
    for (const Command& c : commands_) {
        if (index++ >= sent_) {
            out.add_command(c);
        }
    }
}

void Path::update_sent()
{
    if (commands_.size() == 0) {
        return;
    }
    sent_ = commands_.size();
    partial_sent_ = true;
}

Point Path::last_point() const
{
    if (commands_.size() == 0) {
        return Point();
    }
    const Command& last = *(commands_.end() - 1);
    return Point(last.x(), last.y());
}

void Path::simplify(bool always)
{
    (void)always;
    if (commands_.size() == 0) {
        return;
    }
    Path fitted = fit_curve(*this, static_cast<double>(std::sqrt(attrs_.width())));
    if (fitted.weight() < weight()) {
        commands_ = fitted.commands_;
        bbox_ = fitted.bbox_;
    }
}

} // namespace whiteboard
