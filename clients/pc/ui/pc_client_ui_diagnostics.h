// The diagnostics window: gathers a dump of the running client, sends it to the server and lets
// the user save it. Two modes: normal (a new modal dialog each time it is asked for) and
// media failure (one dialog the main window makes at start-up and runs when a call's media
// session fails). Until the dump is built the dialog is empty.
#pragma once

#include <QDialog>

namespace PcClient {
namespace Ui {

class DiagnosticsWindow : public QDialog
{
    Q_OBJECT
public:
    // Once at UI start: the dialog's completion event type.
    static void init();

    DiagnosticsWindow(bool mediaFailure, QWidget* parent);

    bool mediaFailure() const { return m_mediaFailure; }

private:
    bool m_mediaFailure;
};

// The completion event's type, registered by DiagnosticsWindow::init.
extern int EventServerResponse;

} // namespace Ui
} // namespace PcClient
