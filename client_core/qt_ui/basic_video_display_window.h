// The shared state of the video display windows, prepared once at UI start. The in-call UI
// provides the body; until it lands the program links a stand-in.
#pragma once

namespace ClientCore {
namespace QtUi {

class BasicVideoDisplayWindow
{
public:
    static void init();
};

} // namespace QtUi
} // namespace ClientCore
