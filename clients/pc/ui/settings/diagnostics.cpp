#include "clients/pc/ui/settings/diagnostics.h"

#include "client_core/media/media_factory.h"
#include "client_core/media/media_session.h"
#include "client_core/os/os.h"
#include "client_core/qt_ui/client_core_opengl_video_display_window.h"
#include "client_core/zv_control/turn_diagnostics.h"
#include "clients/pc/models/diagnostics_support.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/models/version_string.h"
#include "clients/pc/ui/startup/ui_state.h"
#include "clients/pc/ui/widgets/widgets.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/network_interface/network_interface.h"
#include "platform/file_copy/file_copy.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PcClient {
namespace Ui {

int EventServerResponse = 0;

std::function<QString(QWidget*, const QString&)> DiagnosticsWindow::askSavePath =
    [](QWidget* parent, const QString& suggested) {
        return QFileDialog::getSaveFileName(
            parent, DiagnosticsWindow::tr("lan_diagnostics_save_diagnostic_file"), suggested,
            DiagnosticsWindow::tr("lan_diagnostics_log_file"));
    };

// The dump writer.

DiagnosticsDumpWriter::DiagnosticsDumpWriter(DiagnosticsDump* dump, Send send)
    : m_dump(dump), m_send(std::move(send)), m_fill(0), m_sending(true)
{
}

void DiagnosticsDumpWriter::newText(const char* text, unsigned length)
{
    if (m_dump) {
        std::lock_guard<std::mutex> lock(m_dump->m_lock);
        if (m_dump->m_file)
            fwrite(text, 1, length, m_dump->m_file);
    }
    if (!m_sending)
        return;
    if (m_fill + length <= sizeof(m_buffer)) {
        memcpy(m_buffer + m_fill, text, length);
        m_fill += length;
        return;
    }
    flush();
    if (length <= sizeof(m_buffer)) {
        memcpy(m_buffer, text, length);
        m_fill = length;
    } else {
        m_send(text, length);
    }
}

void DiagnosticsDumpWriter::flush()
{
    if (m_fill)
        m_send(m_buffer, m_fill);
    m_fill = 0;
}

void writeDiagnosticsDump(DiagnosticsDumpWriter* writer)
{
    writer->setSending(true);
    writer->printf("PC Client version %s\n", versionString ? versionString : "");
    writer->stringCopyTerminated("=== User interface info =========================\n");
    // The registered displays are the call's own; each writes its part through the base.
    for (QWidget* widget : videoDisplays) {
        if (auto* display = qobject_cast<ClientCore::QtUi::VideoDisplayWindow*>(widget))
            display->writeDebug(writer);
    }
    writer->stringCopyTerminated("=== End user interface info =====================\n");
    writer->setSending(false);
    writer->stringCopyTerminated("\n\n=== Model info ==================================\n");
    PcClient::Models::writeDebug(writer);
    writer->stringCopyTerminated("=== End model info ==============================\n");
    writer->setSending(true);
    writer->stringCopyTerminated("\n\n=== Media sessions info =========================\n");
    ClientCore::ZvControl::writeMediaSessionsDebug(writer);
    writer->stringCopyTerminated("=== End media session info ======================\n");
    writer->stringCopyTerminated("=== Media info ==================================\n");
    ClientCore::Media::writeDebug(writer);
    writer->stringCopyTerminated("=== End media info ==============================\n");
    writer->stringCopyTerminated("=== XMPP info ===================================\n");
    PcClient::Xmpp::writeDebug(writer);
    writer->stringCopyTerminated("=== End XMPP info ===============================\n");
    writer->stringCopyTerminated("=== Network interfaces ==========================\n");
    write_interface_debug(writer);
    writer->stringCopyTerminated("=== End network interfaces ======================\n");
    writer->flush();
}

std::string diagnosticsFileName(const struct tm& local)
{
    char name[64];
    snprintf(name, sizeof(name), "diag_%04u%02u%02u_%02u%02u%02u.log",
             unsigned(local.tm_year + 1900) % 10000u, unsigned(local.tm_mon + 1) % 100u,
             unsigned(local.tm_mday) % 100u, unsigned(local.tm_hour) % 100u,
             unsigned(local.tm_min) % 100u, unsigned(local.tm_sec) % 100u);
    return name;
}

bool copyDiagnosticsFile(const char* from, const char* to)
{
    return file_copy_data(from, to);
}

// The answer's handler.

DiagnosticsWindowResponseHandler::DiagnosticsWindowResponseHandler(
    std::shared_ptr<DiagnosticsDump> dump, QWidget* parent)
    : QWidget(parent), m_dump(std::move(dump)), m_id(0)
{
    m_id = PcClient::Models::requestServerDiagnostics(this);
}

void DiagnosticsWindowResponseHandler::endRequest()
{
    PcClient::Models::endServerDiagnosticsRequest(m_id);
}

void DiagnosticsWindowResponseHandler::dataReceived(const char* text, unsigned long length)
{
    std::lock_guard<std::mutex> lock(m_dump->m_lock);
    if (m_dump->m_file)
        fwrite(text, 1, length, m_dump->m_file);
}

void DiagnosticsWindowResponseHandler::gotResponse()
{
    Q_EMIT responseReceived();
    // The exchange is over: nothing touches the handler after this, and a widget may only be
    // destroyed on the main thread.
    QMetaObject::invokeMethod(
        this, [this] { delete this; }, Qt::QueuedConnection);
}

// The dialog.

void DiagnosticsWindow::init()
{
    EventServerResponse = QEvent::registerEventType();
}

DiagnosticsWindow::DiagnosticsWindow(bool mediaFailure, QWidget* parent)
    : QDialog(parent), m_mediaFailure(mediaFailure), m_reason(nullptr),
      m_saveButton(nullptr), m_path{}
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    flags |= mediaFailure ? Qt::MSWindowsFixedSizeDialogHint : Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    QLabel* description = new QLabel(mediaFailure ? tr("lan_diagnostics_media_connection_failed")
                                                  : tr("lan_diagnostics_save_description"),
                                     this);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    layout->addWidget(description);
    m_reason = new QTextEdit(this);
    m_reason->setPlaceholderText(tr("lan_diagnostics_prompt"));
    if (mediaFailure) {
        m_reason->setPlainText("From media session failure");
        m_reason->hide();
    }
    layout->addWidget(m_reason);

    QHBoxLayout* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    QPushButton* grey =
        new QPushButton(mediaFailure ? tr("lan_button_close") : tr("lan_button_cancel"), this);
    grey->setObjectName("greyButton");
    m_saveButton = new QPushButton(mediaFailure ? tr("lan_diagnostics_save_diagnostic_file")
                                                : tr("lan_diagnostics_gathering"),
                                   this);
    m_saveButton->setObjectName("greenButton");
    m_saveButton->setEnabled(false);
    buttons->addWidget(grey);
    if (!mediaFailure) {
        buttons->addStretch(1);
        grey->setFixedSize(190, 32);
        m_saveButton->setFixedSize(190, 32);
    }
    buttons->addWidget(m_saveButton);
    layout->addLayout(buttons);
    connect(grey, &QPushButton::clicked, this, &QDialog::close);
    connect(m_saveButton, &QPushButton::clicked, this, &DiagnosticsWindow::savePressed);

    if (mediaFailure) {
        setWindowTitle(tr("lan_diagnostics_media_session_failed"));
        setMinimumSize(350, 150);
    } else {
        setMinimumSize(540, 300);
    }
}

DiagnosticsWindow::~DiagnosticsWindow()
{
    discardDump();
}

void DiagnosticsWindow::discardDump()
{
    if (m_dump) {
        std::lock_guard<std::mutex> lock(m_dump->m_lock);
        if (m_dump->m_file)
            fclose(m_dump->m_file);
        m_dump->m_file = nullptr;
    }
    m_dump.reset();
    if (m_path[0])
        unlink(m_path);
    m_path[0] = 0;
}

void DiagnosticsWindow::failed(const char* title, const char* button)
{
    if (!m_mediaFailure)
        setWindowTitle(tr(title));
    m_reason->setEnabled(false);
    m_saveButton->setText(tr(button));
    m_saveButton->setEnabled(true);
}

void DiagnosticsWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    gather();
}

void DiagnosticsWindow::hideEvent(QHideEvent* event)
{
    discardDump();
    QDialog::hideEvent(event);
}

void DiagnosticsWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
}

void DiagnosticsWindow::gather()
{
    discardDump();
    m_reason->setEnabled(true);
    m_saveButton->setEnabled(false);
    m_saveButton->setText(m_mediaFailure ? tr("lan_diagnostics_save_diagnostic_file")
                                         : tr("lan_diagnostics_gathering"));

    // Private: the dump holds the user's state. No link is followed in the caches folder.
    int fd = -1;
    if (ClientCore::Os::writePath(m_path, sizeof(m_path), "diagnostic_dump",
                                  ClientCore::Os::FILESYSTEM_PATH_TYPE_APPLICATION))
        fd = ::open(m_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE* file = nullptr;
    if (fd >= 0 && fchmod(fd, 0600) == 0)
        file = fdopen(fd, "w");
    if (!file) {
        if (fd >= 0) {
            ::close(fd);
            unlink(m_path);
        }
        m_path[0] = 0;
        failed(QT_TR_NOOP("lan_diagnostics_cant_write"),
               QT_TR_NOOP("lan_diagnostics_cant_write_close"));
        return;
    }
    m_dump = std::make_shared<DiagnosticsDump>();
    m_dump->m_file = file;

    // No parent: the handler outlives the dialog while the server's answer is outstanding.
    DiagnosticsWindowResponseHandler* handler =
        new DiagnosticsWindowResponseHandler(m_dump, nullptr);
    const int id = handler->getResponseHandler();
    if (id == 0) {
        delete handler;
        failed(QT_TR_NOOP("lan_diagnostics_cant_send"),
               QT_TR_NOOP("lan_diagnostics_cant_send_close"));
        return;
    }
    connect(handler, &DiagnosticsWindowResponseHandler::responseReceived, this,
            &DiagnosticsWindow::requestComplete, Qt::QueuedConnection);
    m_handler = handler;

    DiagnosticsDumpWriter writer(m_dump.get(), [id](const char* text, unsigned length) {
        PcClient::Models::sendDiagnosticsText(id, text, length);
    });
    writeDiagnosticsDump(&writer);
    // The header (to the file only) goes before the request ends: the answer may come at once on
    // the XMPP thread, and is appended to the file as it arrives.
    writer.setSending(false);
    writer.stringCopyTerminated("\n\n=== Server diagnostics ==========================\n");
    handler->endRequest();
    if (!m_mediaFailure)
        setWindowTitle(tr("lan_diagnostics_gathering"));
}

void DiagnosticsWindow::requestComplete()
{
    // A late answer to an earlier showing of this dialog is not this dump's.
    if (sender() != m_handler.data() || !m_dump)
        return;
    {
        std::lock_guard<std::mutex> lock(m_dump->m_lock);
        if (m_dump->m_file) {
            fputs("=== End server diagnostics ======================\n", m_dump->m_file);
            fflush(m_dump->m_file);
        }
    }
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(EventServerResponse)));
}

bool DiagnosticsWindow::event(QEvent* event)
{
    if (EventServerResponse && event->type() == EventServerResponse) {
        if (!m_mediaFailure) {
            setWindowTitle(tr("lan_diagnostics_complete"));
            m_saveButton->setText(tr("lan_button_save"));
        }
        m_saveButton->setEnabled(true);
        return true;
    }
    return QDialog::event(event);
}

void DiagnosticsWindow::savePressed()
{
    if (!m_dump || !m_path[0]) {
        close();
        return;
    }
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    char suggested[512];
    const std::string name = diagnosticsFileName(local);
    if (!ClientCore::Os::writePath(suggested, sizeof(suggested), name.c_str(),
                                   ClientCore::Os::FILESYSTEM_PATH_TYPE_DOCUMENTS))
        snprintf(suggested, sizeof(suggested), "%s", name.c_str());
    const QString target = askSavePath(this, QString::fromUtf8(suggested));
    if (target.isEmpty() || !m_dump)
        return;
    {
        std::lock_guard<std::mutex> lock(m_dump->m_lock);
        if (m_dump->m_file) {
            const QByteArray reason = m_reason->toPlainText().toUtf8();
            fputs("\n\n=== User reason =================================\n", m_dump->m_file);
            fwrite(reason.constData(), 1, size_t(reason.size()), m_dump->m_file);
            fputs("\n=== End user reason =============================\n", m_dump->m_file);
            fclose(m_dump->m_file);
            m_dump->m_file = nullptr;
        }
    }
    const bool saved = copyDiagnosticsFile(m_path, QFile::encodeName(target).constData());
    if (!saved)
        printf("Diagnostics: could not save %s\n", QFile::encodeName(target).constData());
    close();
    // The user learns where the file went (or that it did not), the path breakable at each
    // folder so that a long one wraps instead of running out of the message.
    QString shown = QDir::toNativeSeparators(target);
    shown.replace('/', QStringLiteral("/\u200B"));
    showMessage(parentWidget(), tr("lan_diagnostics_save_diagnostic_file"),
                (saved ? tr("lan_diagnostics_saved") : tr("lan_diagnostics_not_saved")).arg(shown));
}

} // namespace Ui
} // namespace PcClient
