// The user menu: the side panel opened from the toolbar's user button, at home and in a call. It
// shows who is signed in, offers sign-out, the own camera's preview (outside calls), the quick
// call settings, help, diagnostics and about, and opens the settings window (sounds and
// interface language; video quality, bandwidth, microphone and speakers).
#pragma once

#include "clients/pc/ui/widgets/widgets.h"

#include <QDialog>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QStackedLayout;

namespace PcClient {
namespace Ui {

class VideoDisplayWindow;
class QualitySettings;
class BandwidthSettings;
class UserMenuContent;
class UserInformation;

class UserMenu : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    UserMenu(bool inCall, QWidget* parent);

    bool wasOpenedInCallView() const { return m_openedInCallView; }
    bool wasOpenedInManagementView() const { return m_openedInManagementView; }
    void setOpenedInCallView(bool opened) { m_openedInCallView = opened; }
    void setOpenedInManagementView(bool opened) { m_openedInManagementView = opened; }
    UserMenuContent* content() const { return m_content; }

private:
    UserMenuContent* m_content;
    bool m_openedInCallView;
    bool m_openedInManagementView;
};

class UserMenuContent : public QScrollArea
{
    Q_OBJECT
public:
    UserMenuContent(bool inCall, QWidget* parent);

    UserInformation* userInformation() const { return m_userInformation; }
    VideoDisplayWindow* selfView() const { return m_selfView; }

    // Opens a web address in the user's browser; false when none could be started (none is
    // configured: webBrowserConfigured). Tests replace it.
    static std::function<bool(const QUrl&)> openInBrowser;

private Q_SLOTS:
    void disconnectSelected();
    void moreSettingsHasBeenClicked();
    void onlineHelpClicked();
    void diagnosticInfoClicked();
    void aboutClicked();

private:
    SolidBackgroundWidget* m_background;
    UserInformation* m_userInformation;
    VideoDisplayWindow* m_selfView;
    QPushButton* m_signOutButton;
};

class UserMenuButton : public QToolButton
{
    Q_OBJECT
public:
    UserMenuButton(QString iconPath, QString toolTip, QString text, QWidget* parent);
};

class UserInformation : public QWidget
{
    Q_OBJECT
public:
    explicit UserInformation(QWidget* parent);
    void setText(QString text);

    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* addressLabel() const { return m_addressLabel; }

private Q_SLOTS:
    void xmppConnected();

private:
    QLabel* m_avatarLabel;
    QLabel* m_nameLabel;
    QLabel* m_addressLabel;
};

class AboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent);
};

class MoreSettingsWindow : public QDialog
{
    Q_OBJECT
public:
    explicit MoreSettingsWindow(QWidget* parent);

    QStackedLayout* tabs() const { return m_tabs; }

private Q_SLOTS:
    void preferencesClicked(bool clicked);
    void advancedClicked(bool clicked);

private:
    QStackedLayout* m_tabs;
    QPushButton* m_preferencesButton;
    QPushButton* m_advancedButton;
};

class PreferencesTab : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    explicit PreferencesTab(QWidget* parent);

    QCheckBox* callNotifications() const { return m_callNotifications; }
    QCheckBox* messageNotifications() const { return m_messageNotifications; }
    QCheckBox* otherSounds() const { return m_otherSounds; }
    QComboBox* languageCombo() const { return m_languageCombo; }

    // Where translations are looked for besides the resources; the program's own folder
    // unless a test sets another.
    static QString translationFolder;

private Q_SLOTS:
    void soundSettingsChanged();
    void languageChosen();

private:
    QCheckBox* m_callNotifications;
    QCheckBox* m_messageNotifications;
    QCheckBox* m_otherSounds;
    QComboBox* m_languageCombo;
};

class AdvancedTab : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    explicit AdvancedTab(QWidget* parent);

private:
    QualitySettings* m_qualitySettings;
    BandwidthSettings* m_bandwidthSettings;
};

// The help address from its translation (tolerant parsing); empty unless it is http or https,
// so that a translation cannot make the browser open a local file or another scheme.
QUrl helpAddress(const QString& text);
// Whether the desktop has a web browser to open addresses with: BROWSER is set, or xdg-mime
// names a program for https addresses (or cannot be asked, where the platform decides).
bool webBrowserConfigured();

} // namespace Ui
} // namespace PcClient
