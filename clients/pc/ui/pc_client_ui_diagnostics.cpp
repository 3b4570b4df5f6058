#include "clients/pc/ui/pc_client_ui_diagnostics.h"

#include <QEvent>

namespace PcClient {
namespace Ui {

int EventServerResponse = 0;

void DiagnosticsWindow::init()
{
    EventServerResponse = QEvent::registerEventType();
}

DiagnosticsWindow::DiagnosticsWindow(bool mediaFailure, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_mediaFailure(mediaFailure)
{
}

} // namespace Ui
} // namespace PcClient
