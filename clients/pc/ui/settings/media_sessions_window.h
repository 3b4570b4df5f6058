// The developers' debug windows that the main window's debug menu opens: network, media
// sessions, models, XMPP and the media framework's command line. The main window makes each
// once, without parent; they do not keep the application running. The four text windows show a
// dump of internal state, refreshed each time they are shown or "Refresh" is pressed, with a
// search box (Ctrl+F focuses it, F3 and Shift+F3 search on, wrapping at the document's ends).
#pragma once

#include "common/text_utils/text_writer.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QTextEdit;

namespace PcClient {
namespace Ui {

// Carries dump text into a text view in pieces of up to 8192 bytes (one insertion per piece
// rather than per write). Lives on the stack of one refresh; flush() before it goes.
class TextBufferToTextEdit : public TextWriter
{
public:
    explicit TextBufferToTextEdit(QTextEdit* target);
    void newText(const char* text, unsigned length) override;
    void flush();

private:
    QTextEdit* m_target;
    char m_buffer[8192];
    unsigned m_fill;
};

class DebugWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DebugWindow(QWidget* parent);

    QTextEdit* textView() const { return m_text; }
    QLineEdit* searchBox() const { return m_search; }

public Q_SLOTS:
    virtual void refreshPressed() = 0;
    void searchChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Clears the view and writes the dump, keeping the reader's scroll position.
    void refreshWith(void (*dump)(TextWriter* writer));

private:
    void searchWrapping(bool backward);

    QTextEdit* m_text;
    QLineEdit* m_search;
    QPushButton* m_refresh;
};

class NetworkDebugWindow : public DebugWindow
{
    Q_OBJECT
public:
    explicit NetworkDebugWindow(QWidget* parent);
public Q_SLOTS:
    void refreshPressed() override;
};

class MediaSessionsWindow : public DebugWindow
{
    Q_OBJECT
public:
    explicit MediaSessionsWindow(QWidget* parent);
public Q_SLOTS:
    void refreshPressed() override;
};

class ModelsWindow : public DebugWindow
{
    Q_OBJECT
public:
    explicit ModelsWindow(QWidget* parent);
public Q_SLOTS:
    void refreshPressed() override;
};

class XmppDebugWindow : public DebugWindow
{
    Q_OBJECT
public:
    explicit XmppDebugWindow(QWidget* parent);
public Q_SLOTS:
    void refreshPressed() override;
};

// Sends typed command lines to the media framework and logs them; it shows no answer.
class MediaDebugWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MediaDebugWindow(QWidget* parent);

    QTextEdit* logView() const { return m_log; }
    QLineEdit* commandLine() const { return m_command; }

public Q_SLOTS:
    void commandEntered();

private:
    QTextEdit* m_log;
    QLineEdit* m_command;
};

} // namespace Ui
} // namespace PcClient
