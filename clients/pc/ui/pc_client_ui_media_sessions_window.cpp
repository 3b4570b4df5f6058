#include "clients/pc/ui/pc_client_ui_media_sessions_window.h"

namespace PcClient {
namespace Ui {

DebugWindow::DebugWindow(const QString& title, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(title);
}

NetworkDebugWindow::NetworkDebugWindow(QWidget* parent) : DebugWindow("Network debug", parent) {}

MediaSessionsWindow::MediaSessionsWindow(QWidget* parent)
    : DebugWindow("Client <-> server media sessions", parent)
{
}

ModelsWindow::ModelsWindow(QWidget* parent) : DebugWindow("Models", parent) {}

XmppDebugWindow::XmppDebugWindow(QWidget* parent) : DebugWindow("XMPP", parent) {}

MediaDebugWindow::MediaDebugWindow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_QuitOnClose, false);
}

} // namespace Ui
} // namespace PcClient
