// A whiteboard renderer for tests: draws nothing and records the number of each path it is
// given (a model numbers its own strokes from 0), so a test can count what a model drew or
// look for one stroke.
#pragma once

#include "common/whiteboard/path.h"
#include "common/whiteboard/transport.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct WhiteboardPathRecorder : whiteboard::Renderer
{
    void draw_path(std::shared_ptr<whiteboard::Path> path) override
    {
        m_numbers.push_back(path->id().number);
    }
    void draw_who(std::string, whiteboard::Point) override {}
    void draw_highlight(whiteboard::Point) override {}
    int draw_mode() override { return DRAW_FULL; }

    size_t paths() const { return m_numbers.size(); }
    bool drew(unsigned number) const
    {
        return std::find(m_numbers.begin(), m_numbers.end(), number) != m_numbers.end();
    }
    void clear() { m_numbers.clear(); }

    std::vector<unsigned> m_numbers;
};

} // namespace testsupport
