// What the start-up calls of the in-call user interface: one-time preparations at UI start.
// The in-call UI provides the bodies; until it lands the program links a stand-in.
#pragma once

namespace PcClient {
namespace Ui {

class CallView
{
public:
    // Loads the call view's icons.
    static void loadIcons();
};

class LookupResponseHandler
{
public:
    // Registers the directory-search result type with Qt's meta-type system.
    static void init();
};

} // namespace Ui
} // namespace PcClient
