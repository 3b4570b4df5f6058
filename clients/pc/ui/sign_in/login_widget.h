// The login window's pages and buttons: the first page that offers joining a call or signing in
// (LoginOptions with its two LoginOptionButtons), the page that tells the user to open their
// invitation link (JoinCallWidget) and the sign-in form's connect button (ConnectButton), which
// shows the sign-in text, a cancel text with a spinner or a wait-for-disconnect text.
//
// How to use (UI thread only; children are owned through the Qt parent tree):
// 1. Build the pages into the login window's stacked layout and connect their signals.
// 2. Give the sign-in form a ConnectButton, connect its clicked(bool), and move it between the
//    CONNECT_BUTTON_STATUS values with setButtonLayout as the connection progresses.
// Arrows and spinner frames take the brand's sign-in colour (signInColour), read afresh each time
// a picture is tinted.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <cstdint>

class QIcon;
class QMouseEvent;
class QPaintEvent;
class QTimerEvent;

namespace PcClient {
namespace Ui {

enum CONNECT_BUTTON_STATUS {
    CONNECT_BUTTON_STATUS_SIGN_IN = 0,
    CONNECT_BUTTON_STATUS_CANCEL = 1,
    CONNECT_BUTTON_STATUS_WAIT_FOR_DISCONNECT = 2,
};

// The brand's sign-in colour (0xRRGGBB): the first foreground stop of the signInButton style, else
// the first of the login style, else white.
unsigned signInColour();
// The picture of the icon at the size, every pixel in the sign-in colour, its alpha kept.
QPixmap signInTinted(const QIcon& icon, const QSize& size);
// True when the icon gives a picture of exactly 46 x 24 for that request: the brand supplies its
// company icon at that size or larger in the same proportions.
bool companyIconFits(const QIcon& icon);

class ConnectButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ConnectButton(QWidget* parent);
    ~ConnectButton() override;

    // Text, minimum width, spinner, arrow and enabled state of the status; enabled matters only
    // for CONNECT_BUTTON_STATUS_SIGN_IN. Other values change nothing.
    void setButtonLayout(CONNECT_BUTTON_STATUS status, bool enabled);
    // The spinner starts again at frame 0.
    void showLoadingIcon();
    // The text label's text (hides QPushButton::setText: the button draws no text of its own).
    void setText(const QString& text);

protected:
    void timerEvent(QTimerEvent* event) override;

private Q_SLOTS:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void showArrow(const char* path);

    QLabel* m_spinnerLabel;
    uint8_t m_frameIndex;
    int m_spinnerTimer;
    QPixmap m_spinnerFrames[9];
    QLabel* m_arrowLabel;
    QLabel* m_textLabel;
};

class LoginOptionButton : public QPushButton
{
    Q_OBJECT

public:
    LoginOptionButton(const QString& text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class LoginOptions : public QWidget
{
    Q_OBJECT

public:
    explicit LoginOptions(QWidget* parent);

Q_SIGNALS:
    void joinCallPressed();
    void signInPressed();
};

class JoinCallWidget : public QWidget
{
    Q_OBJECT

public:
    JoinCallWidget(bool noBackButton, QWidget* parent);

Q_SIGNALS:
    void backPressed();
};

} // namespace Ui
} // namespace PcClient
