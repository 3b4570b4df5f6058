#include "clients/pc/ui/settings/media_sessions_window.h"

#include "client_core/media/media_factory.h"
#include "client_core/media/media_session.h"
#include "clients/pc/models/diagnostics_support.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/network_interface/network_interface.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstring>

namespace PcClient {
namespace Ui {

TextBufferToTextEdit::TextBufferToTextEdit(QTextEdit* target) : m_target(target), m_fill(0) {}

void TextBufferToTextEdit::newText(const char* text, unsigned length)
{
    if (m_fill + length > sizeof(m_buffer))
        flush();
    if (length <= sizeof(m_buffer)) {
        memcpy(m_buffer + m_fill, text, length);
        m_fill += length;
    } else {
        m_target->insertPlainText(QString::fromUtf8(text, int(length)));
    }
}

void TextBufferToTextEdit::flush()
{
    if (m_fill)
        m_target->insertPlainText(QString::fromUtf8(m_buffer, int(m_fill)));
    m_fill = 0;
}

namespace {

const char* const DEBUG_WINDOW_STYLE =
    "QScrollBar:vertical { width: 14px; background-color: transparent; border: none; "
    "margin-right: 4px; }\n"
    "QScrollBar::add-line:vertical { height: 0px; background: none; }\n"
    "QScrollBar::sub-line:vertical { height: 0px; background: none; }\n"
    "QScrollBar::handle:vertical { background-color: #B2B4B6; width: 10px; min-height: 10px; }";

void writeNetworkDebug(TextWriter* writer)
{
    write_interface_debug(writer);
    writer->stringCopyTerminated("XMPP state:\n");
    PcClient::Xmpp::writeDebug(writer);
}

} // namespace

DebugWindow::DebugWindow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setStyleSheet(DEBUG_WINDOW_STYLE);
    m_text = new QTextEdit(this);
    m_text->setReadOnly(true);
    m_search = new QLineEdit(this);
    m_refresh = new QPushButton("Refresh", this);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_search);
    layout->addWidget(m_refresh);
    connect(m_search, &QLineEdit::textEdited, this, &DebugWindow::searchChanged);
    connect(m_refresh, &QPushButton::clicked, this, &DebugWindow::refreshPressed);
    setFocusPolicy(Qt::StrongFocus);
}

void DebugWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshPressed();
}

void DebugWindow::refreshWith(void (*dump)(TextWriter* writer))
{
    QScrollBar* bar = m_text->verticalScrollBar();
    const int position = bar->value();
    m_text->clear();
    TextBufferToTextEdit writer(m_text);
    dump(&writer);
    writer.flush();
    bar->setValue(position);
}

void DebugWindow::searchWrapping(bool backward)
{
    const QString text = m_search->text();
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (m_text->find(text, flags))
        return;
    m_text->moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
    m_text->find(text, flags);
}

void DebugWindow::searchChanged()
{
    searchWrapping(false);
}

void DebugWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Find)) {
        m_search->setFocus(Qt::ShortcutFocusReason);
    } else if (event->key() == Qt::Key_F3) {
        searchWrapping((event->modifiers() & Qt::ShiftModifier) != 0);
    } else {
        QWidget::keyPressEvent(event);
    }
}

NetworkDebugWindow::NetworkDebugWindow(QWidget* parent) : DebugWindow(parent)
{
    setWindowTitle("Network debug");
    refreshPressed();
}

void NetworkDebugWindow::refreshPressed()
{
    refreshWith(writeNetworkDebug);
}

MediaSessionsWindow::MediaSessionsWindow(QWidget* parent) : DebugWindow(parent)
{
    setWindowTitle("Client <-> server media sessions");
    refreshPressed();
}

void MediaSessionsWindow::refreshPressed()
{
    refreshWith(ClientCore::ZvControl::writeMediaSessionsDebug);
}

ModelsWindow::ModelsWindow(QWidget* parent) : DebugWindow(parent)
{
    setWindowTitle("Models");
    refreshPressed();
}

void ModelsWindow::refreshPressed()
{
    refreshWith(PcClient::Models::writeDebug);
}

XmppDebugWindow::XmppDebugWindow(QWidget* parent) : DebugWindow(parent)
{
    setWindowTitle("XMPP");
    refreshPressed();
}

void XmppDebugWindow::refreshPressed()
{
    refreshWith(PcClient::Models::writeXmppClientDebug);
}

MediaDebugWindow::MediaDebugWindow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle("MF Debug");
    m_log = new QTextEdit(this);
    m_log->setReadOnly(true);
    m_command = new QLineEdit(this);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(m_log);
    layout->addWidget(m_command);
    connect(m_command, &QLineEdit::returnPressed, this, &MediaDebugWindow::commandEntered);
}

void MediaDebugWindow::commandEntered()
{
    const QString text = m_command->text();
    const QByteArray command = text.toLatin1();
    ClientCore::Media::sendMfDebug(command.constData());
    m_log->append(text);
    m_command->clear();
}

} // namespace Ui
} // namespace PcClient
