// The call-setup, messaging and in-call screens that are not built yet: each constructor prints
// one "not built yet" line, and every operation records what it was asked (stand_in_calls.h)
// and otherwise does nothing: empty panels, no calls, no messages.
#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/stand_ins/stand_in_calls.h"
#include "common/zv_random/zv_guid.h"
#include "clients/pc/ui/pc_client_ui_call.h"
#include "clients/pc/ui/pc_client_ui_call_alert.h"
#include "clients/pc/ui/pc_client_ui_call_lobby.h"
#include "clients/pc/ui/pc_client_ui_call_settings.h"
#include "clients/pc/ui/pc_client_ui_control_centre.h"
#include "clients/pc/ui/pc_client_ui_minibar.h"
#include "clients/pc/ui/pc_client_ui_starting_call.h"
#include "clients/pc/ui/pc_client_ui_teleconferencing_equipment.h"
#include "clients/pc/ui/pc_client_ui_video_display.h"

#include <QVBoxLayout>

#include <cstdio>

namespace PcClient {

namespace StandIns {

std::vector<std::string>& calls()
{
    static std::vector<std::string> asked;
    return asked;
}

} // namespace StandIns

namespace Ui {

namespace {

void notBuiltYet(const char* what)
{
    printf("%s: not built yet\n", what);
    fflush(stdout);
}

void asked(const std::string& what)
{
    StandIns::calls().push_back(what);
}

const char* flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// The connect-device and share panels: empty.

ConnectDeviceTopPanel::ConnectDeviceTopPanel(bool shareSourceChoice, bool devicesListOnly,
                                             QWidget* parent)
    : MagicMenuWidget(parent)
{
    notBuiltYet("The connect-device panel");
    asked(std::string("ConnectDeviceTopPanel(") + flag(shareSourceChoice) + ", " +
          flag(devicesListOnly) + ")");
}

ConnectDeviceBody::ConnectDeviceBody(bool shareSourceChoice, bool inSidebar, bool devicesListOnly,
                                     QWidget* parent)
    : QWidget(parent)
{
    notBuiltYet("The connect-device panel");
    asked(std::string("ConnectDeviceBody(") + flag(shareSourceChoice) + ", " + flag(inSidebar) +
          ", " + flag(devicesListOnly) + ")");
}

ShareApplicationTopPanel::ShareApplicationTopPanel(QWidget* parent) : MagicMenuWidget(parent)
{
    notBuiltYet("The share panel");
}

} // namespace Ui
} // namespace PcClient
