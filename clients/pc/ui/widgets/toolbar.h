// The buttons of the top bars and the drop-down panels that hang under them.
//
// ToolbarButton is the one tool button of every bar: an icon (with its own checked and disabled
// pictures) or a text, a look chosen by object name (configure / configureStyleSheet / setActive),
// an optional count badge, and presses reported by kind: kinds 5 to 9 toggle themselves and emit
// buttonClicked, kind 3 ignores presses, the rest Q_EMIT QAbstractButton::clicked.
// BackButton is the bar's left-arrow button, ActiveCallIndicator takes the user back to the active
// call.
// MagicMenu is a drop-down that holds exactly one MagicMenuWidget panel:
// 1. derive a panel from MagicMenuWidget; Q_EMIT trigger() when the user has chosen;
// 2. new MagicMenu(panel, button, parent) and button->setMenu(menu);
// 3. cancelShow() before a press undoes that one show; setWidget swaps the panel in place.
// Everything runs on the UI thread.
#pragma once

#include "clients/pc/ui/widgets/slightly_droopy_menu.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QIcon>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QShowEvent;

namespace PcClient {
namespace Models {
class Call;
}

namespace Ui {

enum TOOLBAR_BUTTON {
    TOOLBAR_BUTTON_PLAIN = 0,
    TOOLBAR_BUTTON_TAB = 1,
    TOOLBAR_BUTTON_BACK = 2,
    TOOLBAR_BUTTON_RECORDING = 3,
    TOOLBAR_BUTTON_RECORD = 4,
    TOOLBAR_BUTTON_PARTICIPANTS = 5,
    TOOLBAR_BUTTON_MESSAGE_BOARD = 6,
    TOOLBAR_BUTTON_CONNECT_DEVICE = 7,
    TOOLBAR_BUTTON_USER_MENU = 8,
    TOOLBAR_BUTTON_CONTROL_CENTRE = 9,
};

// The badge's text for a kind of button: "99+" from 100, "!" below 0, "9+" from 10 on a
// message-board button, else the number.
QString toolbarBadgeText(TOOLBAR_BUTTON kind, int value);

class ToolbarButton : public QToolButton
{
    Q_OBJECT

public:
    // iconOrText: the text of a text-only button, else the base path of its pictures
    // (base + "-normal.png", "-disabled.png" and, when checkable, "-active.png").
    ToolbarButton(QString iconOrText, QString toolTip, TOOLBAR_BUTTON kind, bool checkable,
                  bool textOnly, QWidget* parent);

    void configure(bool managementView, bool bordered, bool leftEnd, bool rightEnd);
    void configureStyleSheet(bool leftEnd, bool rightEnd);
    void setActive(bool active);
    void setIconName(QString base);
    void setFixedIcon(const QIcon& icon);
    void showBadge(int value);
    void hideBadge();

    TOOLBAR_BUTTON kind() const { return m_kind; }
    // The badge's text while it shows, else "".
    QString badgeText() const
    {
        return m_badgeShown ? toolbarBadgeText(m_kind, m_badgeValue) : QString();
    }
    QSize sizeHint() const override;

Q_SIGNALS:
    void buttonClicked(TOOLBAR_BUTTON button, bool checked);

public Q_SLOTS:
    void mouseReleaseEvent(QMouseEvent* e) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintBadge(QPainter* painter);

    QIcon m_checkedIcon;
    QIcon m_disabledIcon;
    TOOLBAR_BUTTON m_kind;
    bool m_managementView;
    bool m_bordered;
    bool m_active;
    bool m_badgeShown;
    int m_badgeValue;
};

class BackButton : public ToolbarButton
{
    Q_OBJECT

public:
    BackButton(QString text, QWidget* parent);

private Q_SLOTS:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class ActiveCallIndicator : public QPushButton
{
    Q_OBJECT

public:
    explicit ActiveCallIndicator(QWidget* parent);
    ~ActiveCallIndicator() override;

    // Holds the call (one reference) and enables the button; null disables it.
    void setCall(PcClient::Models::Call* call);
    QSize sizeHint() const override;

private Q_SLOTS:
    void xmppConnected();
    void xmppDisconnected(::Xmpp::DISCONNECT_REASON reason);
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    PcClient::Models::Call* m_call;
    QLabel* m_arrowLabel;
};

class MagicMenuWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MagicMenuWidget(QWidget* parent = nullptr);

Q_SIGNALS:
    // The user has chosen: the hosting menu closes.
    void trigger();
    void childSizeChanged();

public Q_SLOTS:
    // Called just before the hosting menu is shown; panels refresh themselves here.
    virtual void menuShown();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

class MagicMenu : public SlightlyDroopyMenu
{
    Q_OBJECT

public:
    MagicMenu(MagicMenuWidget* widget, QAbstractButton* button, QWidget* parent);

    // Hosts the panel (null: an empty menu); a swap while open re-opens the menu in place. The
    // menu owns its panel: a replaced panel is deleted on the next turn of the event loop.
    void setWidget(MagicMenuWidget* widget);
    MagicMenuWidget* widget() const { return m_widget; }
    QAbstractButton* button() const { return m_button; }
    QSize sizeHint() const override;
    // The next show closes the menu again on the next turn of the event loop.
    void cancelShow();

Q_SIGNALS:
    void magicMenuShown();

public Q_SLOTS:
    void childSizeChanged();

protected:
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void childTriggered();

private:
    QAbstractButton* m_button;
    MagicMenuWidget* m_widget;
    bool m_inShow;
    bool m_cancelShow;
};

} // namespace Ui
} // namespace PcClient

Q_DECLARE_METATYPE(PcClient::Ui::TOOLBAR_BUTTON)
