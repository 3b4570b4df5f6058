// The diagnostics window: gathers a dump of the running client into a private temporary file,
// sends all of it but the models' section to the server in a streamed diagnostics request,
// appends the server's answer and lets the user add a reason and save the whole as a .log file.
// Two modes: normal (a new modal dialog each time it is asked for) and media failure (one
// dialog the main window makes at start-up and runs when a call's media session fails; it
// gathers again on every show).
//
// The temporary dump ("diagnostic_dump" in the private caches folder, mode 0600) is deleted when
// the dialog is hidden or destroyed, saved or not. The server's answer arrives on the XMPP
// receive thread: the handler that takes it outlives the dialog when needed and writes to the
// dump only while the dialog still holds it (DiagnosticsDump, shared under its lock).
#pragma once

#include "clients/pc/models/diagnostics_support.h"
#include "common/text_utils/text_writer.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QPushButton;
class QTextEdit;

namespace PcClient {
namespace Ui {

// The open dump file, shared by the dialog and the answer's handler.
struct DiagnosticsDump
{
    std::mutex m_lock;
    FILE* m_file = nullptr; // null once the dialog let go of it
};

// Writes the dump: every piece goes to the file; while sending is on it also goes to the server
// in pieces of at most 1400 bytes (a longer single piece alone).
class DiagnosticsDumpWriter : public TextWriter
{
public:
    using Send = std::function<void(const char* text, unsigned length)>;
    // dump: null when only the server gets the text.
    DiagnosticsDumpWriter(DiagnosticsDump* dump, Send send);

    void newText(const char* text, unsigned length) override;
    void setSending(bool on) { m_sending = on; }
    // Sends what the buffer holds and empties it.
    void flush();

private:
    DiagnosticsDump* m_dump;
    Send m_send;
    char m_buffer[1400];
    unsigned m_fill;
    bool m_sending;
};

// Writes the whole dump in its order (version, user interface, models unsent, media sessions,
// media, XMPP, network interfaces), flushing the send buffer at the end.
void writeDiagnosticsDump(DiagnosticsDumpWriter* writer);

// "diag_YYYYMMDD_HHMMSS.log" for a local time.
std::string diagnosticsFileName(const struct tm& local);

// Copies the dump's data to a chosen file, replacing it (the save dialog asked about that).
bool copyDiagnosticsFile(const char* from, const char* to);

class DiagnosticsWindowResponseHandler : public QWidget,
                                         public ZvControlMessages::DiagnosticsResponseHandler
{
    Q_OBJECT
public:
    // Starts the request at once; the handler has no parent and deletes itself (on the main
    // thread) after the answer, or when endRequest finds the request did not start.
    DiagnosticsWindowResponseHandler(std::shared_ptr<DiagnosticsDump> dump, QWidget* parent);

    int getResponseHandler() const { return m_id; }
    void endRequest();

    void dataReceived(const char* text, unsigned long length) override;
    void gotResponse() override;

Q_SIGNALS:
    void responseReceived();

private:
    std::shared_ptr<DiagnosticsDump> m_dump;
    int m_id;
};

class DiagnosticsWindow : public QDialog
{
    Q_OBJECT
public:
    // Once at UI start: the dialog's completion event type.
    static void init();

    DiagnosticsWindow(bool mediaFailure, QWidget* parent);
    ~DiagnosticsWindow() override;

    bool mediaFailure() const { return m_mediaFailure; }
    QPushButton* saveButton() const { return m_saveButton; }
    QTextEdit* reasonEditor() const { return m_reason; }
    const char* dumpPath() const { return m_path; }

    // Where the save dialog asks for the target; replaceable by tests. Empty: cancelled.
    static std::function<QString(QWidget* parent, const QString& suggested)> askSavePath;

public Q_SLOTS:
    bool event(QEvent* event) override;
    void savePressed();
    void requestComplete();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void gather();
    void failed(const char* title, const char* button);
    // Closes and deletes the temporary dump; a pending answer then writes nowhere.
    void discardDump();

    bool m_mediaFailure;
    QTextEdit* m_reason;
    QPushButton* m_saveButton;
    char m_path[256];
    std::shared_ptr<DiagnosticsDump> m_dump;
    QPointer<QObject> m_handler; // the answer's handler of this showing
};

// The completion event's type, registered by DiagnosticsWindow::init.
extern int EventServerResponse;

} // namespace Ui
} // namespace PcClient
