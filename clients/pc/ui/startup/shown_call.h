// The call the main window shows, for the widgets that follow it without needing the call view
// itself: how this computer takes part (the return-to-call button, the connect-device options),
// and the view and its call (the separate presentation window).
#pragma once

#include <cstdint>

class QObject;

namespace PcClient {
namespace Models {
class Call;
enum PARTICIPATION_MODE : int32_t;
} // namespace Models

namespace Ui {

// The shown call view's participation mode; PARTICIPATION_MODE_NONE while there is no main
// window or it shows no call.
Models::PARTICIPATION_MODE shownCallParticipation();
// The shown call view as an object to connect to by name, and its call; null while there is none.
QObject* shownCallView();
Models::Call* shownCall();

} // namespace Ui
} // namespace PcClient
