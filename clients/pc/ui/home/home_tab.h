// The home screen's pages, for the bars and buttons that switch between them.
#pragma once

namespace PcClient {
namespace Ui {

// The page's index in the home screen.
enum HOME_SCREEN_TAB {
    HOME_SCREEN_TAB_NEW_CALL = 0,
    HOME_SCREEN_TAB_ACTIVITY = 1,
    HOME_SCREEN_TAB_PEOPLE = 2,
    HOME_SCREEN_TAB_GROUPS = 3,
};

} // namespace Ui
} // namespace PcClient
