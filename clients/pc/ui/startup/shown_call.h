// How this computer takes part in the call the main window shows, for the widgets that offer a
// choice by it (the return-to-call button, the connect-device options) without needing the call
// view itself.
#pragma once

#include <cstdint>

namespace PcClient {
namespace Models {
enum PARTICIPATION_MODE : int32_t;
}

namespace Ui {

// The shown call view's participation mode; PARTICIPATION_MODE_NONE while there is no main
// window or it shows no call.
Models::PARTICIPATION_MODE shownCallParticipation();

} // namespace Ui
} // namespace PcClient
