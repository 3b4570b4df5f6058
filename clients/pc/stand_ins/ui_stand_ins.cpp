// The user interface's screens that are not built yet.
#include "client_core/qt_ui/basic_video_display_window.h"
#include "clients/pc/ui/home/home.h"
#include "clients/pc/ui/main_window.h"

#include <cstdio>

namespace {

void notBuilt(const char* what)
{
    printf("%s: not built yet\n", what);
    fflush(stdout);
}

} // namespace

namespace PcClient {
namespace Ui {

MainWindow::MainWindow(int, char**, QWidget* parent) : QMainWindow(parent)
{
    notBuilt("The main window");
}

MainWindow::~MainWindow() = default;

bool MainWindow::event(QEvent* event)
{
    return QMainWindow::event(event);
}

void MainWindow::joinCallLocally(PcClient::Models::Call*, bool)
{
    notBuilt("Joining a call");
}

void MainWindow::joinCall(PcClient::Models::Call*, const PcClient::Models::CallParameters&)
{
    notBuilt("Joining a call");
}

void MainWindow::joinCall(const ZvManagementClientMessages::ConferenceUriLookupResultRequest*,
                          const QString&, const QString&, const PcClient::Models::CallParameters&)
{
    notBuilt("Joining a call");
}

void MainWindow::startCall(PcClient::Models::Call*, const PcClient::Models::CallParameters&,
                           ClientCore::Models::CallParticipation**, unsigned)
{
    notBuilt("Starting a call");
}

void MainWindow::showScreen(SCREEN_STATE)
{
    notBuilt("The screens");
}

void MainWindow::shutdownRequested() {}

void MainWindow::systemTrayRestoreSelected() {}

void MainWindow::updateScreenSaveDisable() {}

CallView* MainWindow::getCallView() const
{
    return nullptr;
}

void DiagnosticsWindow::init()
{
    notBuilt("The diagnostics window");
}

void initHome()
{
    notBuilt("The home screens");
}

} // namespace Ui
} // namespace PcClient

namespace ClientCore {
namespace QtUi {

void BasicVideoDisplayWindow::init()
{
    notBuilt("The video display windows");
}

} // namespace QtUi
} // namespace ClientCore
