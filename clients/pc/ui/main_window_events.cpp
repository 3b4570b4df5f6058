// The main window's answers to the outside: posted notices (links, restarts, interface
// changes), the XMPP connection's events, the management server, presenting a local source,
// keeping the display awake and the notices of new messages. Until links, reconnection and
// notices are built, only the interface change is passed on.
#include "clients/pc/ui/main_window.h"

#include "clients/pc/ui/startup/ui_event_cannon.h"

namespace PcClient {
namespace Ui {

bool MainWindow::event(QEvent* event)
{
    if (event->type() == EVENT_TYPE_INTERFACES_CHANGED) {
        Q_EMIT interfacesChanged();
        return true;
    }
    if (event->type() == EVENT_TYPE_URL_PROVIDED || event->type() == EVENT_TYPE_PROCESS_RESTARTED)
        return true;
    return QMainWindow::event(event);
}

void MainWindow::xmppConnected() {}

void MainWindow::xmppDisconnected(::Xmpp::DISCONNECT_REASON) {}

void MainWindow::xmppCertificateFailure(Ssl::hostnameValidationResult, Ssl::certificateStatus) {}

void MainWindow::managementServerDiscovered() {}

void MainWindow::managementServerDown(ClientCore::ZvControl::HELLO_FAILURE_REASON) {}

void MainWindow::localSourcePresented(Models::LocalVideoSource*) {}

void MainWindow::updateScreenSaveDisable() {}

void MainWindow::systemTrayMessageClicked() {}

void MainWindow::contactMessage(Models::Contact*, time_t, QString) {}

void MainWindow::callMessage(Models::MessageBoard*, int64_t, bool, Models::Contact*, QString) {}

void MainWindow::callMessage(Models::MessageBoard*, int64_t, bool, QString, QString) {}

void MainWindow::meetroomMessage(Models::MessageBoard*, int64_t, bool, Models::Contact*, QString)
{
}

void MainWindow::meetroomMessage(Models::MessageBoard*, int64_t, bool, QString, QString) {}

void MainWindow::handleUriOpen() {}

} // namespace Ui
} // namespace PcClient
