// The core's door into the Qt main thread: work found on any other thread reaches the user
// interface only as an event posted here.
#pragma once

class QEvent;
class QObject;

namespace ClientCore {
namespace QtUi {

// Any thread. Hands the event to Qt for delivery to receiver on the receiver's thread, at normal
// priority; Qt owns the event from then on and deletes it after delivery.
void postEvent(QEvent* event, QObject* receiver);

} // namespace QtUi
} // namespace ClientCore

namespace ClientCore {
namespace QtUi {

// The UI start-up's (clients/pc/ui/startup), main thread: prepares the video display windows
// (the arguments are not used), and runs the event loop until the application quits.
void init(int argc, char** argv);
int run();

} // namespace QtUi
} // namespace ClientCore
