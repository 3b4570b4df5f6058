// The main window's answers to the outside: posted notices (links, restarts, interface
// changes), the XMPP connection's events, the management server, presenting a local source,
// keeping the display awake and the notices of new messages.
#include "clients/pc/ui/shell/main_window.h"

#include "client_core/branding/jid_mangling.h"
#include "clients/pc/models/jid_support.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/call_quality_bar.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/call/video_display.h"
#include "clients/pc/ui/call_setup/link_lookup.h"
#include "clients/pc/ui/home/home.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/ui/shell/minibar.h"
#include "clients/pc/ui/shell/sidebar.h"
#include "clients/pc/ui/sign_in/connection_lost.h"
#include "clients/pc/ui/sign_in/login_warning.h"
#include "clients/pc/ui/sign_in/login_window.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/sounds.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/ui/widgets/widgets.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/zv_timer/zv_timer.h"
#include "platform/power/zv_display_sleep.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

// The domain of a JID, lower-cased for comparison; empty when there is none.
QString jidDomain(const char* jid)
{
    const char* domain = nullptr;
    unsigned long domainLength = 0;
    ::Xmpp::splitJid(static_cast<const char**>(nullptr), nullptr, &domain, &domainLength,
                     static_cast<const char**>(nullptr), nullptr, jid, strlen(jid));
    if (!domain)
        return QString();
    return QString::fromUtf8(domain, int(domainLength)).toLower();
}

// Collects the timestamp of the message before the newest one.
class PreviousMessageFinder : public ClientCore::Models::MessageBoardEnumerator,
                              public ClientCore::Models::ContactMessageEnumerator
{
public:
    PreviousMessageFinder() : m_previous(0), m_seen(0) {}
    void message(const ClientCore::Models::MessageBoardMessage* message) override
    {
        take(message->getTimestamp());
    }
    void message(const ClientCore::Models::ContactMessage* message) override
    {
        take(message->getTime());
    }
    int64_t previous() const { return m_previous; }

private:
    void take(int64_t timestamp)
    {
        if (m_seen < 2 && ++m_seen == 2)
            m_previous = timestamp;
    }
    int64_t m_previous;
    unsigned m_seen;
};

QString noticeTitle(const Models::Contact* contact)
{
    if (!contact)
        return QString();
    char name[256];
    contact->getDisplayName(name, sizeof(name));
    return QString::fromUtf8(name).replace("<", "&lt;");
}

Models::CallParameters linkParameters(bool screenShare)
{
    Models::CallParameters parameters;
    parameters.m_endpoint = Models::getActiveEndpoint(nullptr);
    parameters.m_presentationOnly = screenShare;
    return parameters;
}

} // namespace

bool MainWindow::event(QEvent* event)
{
    const int type = event->type();
    if (type == EVENT_TYPE_INTERFACES_CHANGED) {
        Q_EMIT interfacesChanged();
        return true;
    }
    if (type == EVENT_TYPE_URL_PROVIDED) {
        linkParseQuery(&m_link, static_cast<EventUrlProvided*>(event)->m_url);
        handleUriOpen();
        return true;
    }
    if (type == EVENT_TYPE_PROCESS_RESTARTED) {
        auto* restarted = static_cast<EventProcessRestarted*>(event);
        handleProcessRestarted(restarted->m_argc, restarted->m_argv);
        return true;
    }
    if (type == linkLookupSucceededEventType()) {
        auto* found = static_cast<EventConferenceLookupSucceeded*>(event);
        ensureVisible();
        const Models::CallParameters parameters = linkParameters(m_link.screenShare);
        if (found->m_numericId)
            joinCallByNumericId(&found->m_result, found->m_text, m_link.passcode, parameters);
        else
            joinCall(&found->m_result, found->m_text, m_link.passcode, parameters);
        m_link.passcode.clear();
        return true;
    }
    if (type == linkLookupFailedEventType()) {
        handleLookupFailed(static_cast<EventConferenceLookupFailed*>(event)->m_text);
        return true;
    }
    return QMainWindow::event(event);
}

// Links

bool MainWindow::confirmLink(const QString& title, const QString& text)
{
    OrvikDialogBox box(title, text, tr("lan_link_cancel_button"),
                       title == tr("lan_link_call_address_title")
                           ? tr("lan_link_call_address_button")
                           : tr("lan_link_guest_domain_button"),
                       OrvikDialogBox::ACCEPT_BUTTON_COLOUR_GREEN, nullptr);
    return box.exec() == QDialog::Accepted;
}

void MainWindow::handleLookupFailed(const QString& text)
{
    ensureVisible();
    // The looked-up text would be called as an address: the user decides.
    if (!confirmLink(tr("lan_link_call_address_title"), tr("lan_link_call_address_body").arg(text)))
        return;
    const QByteArray address = text.toLatin1();
    ClientCore::Models::ContactMethod* method = nullptr;
    Models::Contact* contact =
        Models::findOrCreateContact({this, __FILE__, __LINE__}, address.constData(), &method,
                                    ClientCore::Models::CONTACT_METHOD_TYPE(0));
    if (!contact)
        return;
    PcClient::Ui::startCall(contact, method, linkParameters(m_link.screenShare));
    contact->release(this, __FILE__, __LINE__);
}

void MainWindow::startGuestSignIn(bool showStartingCall)
{
    m_guestSession = true;
    if (showStartingCall) {
        Xmpp::setJid(m_link.guestJid);
    } else {
        ClientCore::Branding::BrandingData branding;
        Models::ModelBase::getBrandingOptions(&branding);
        Xmpp::setJid(ClientCore::Branding::mangleGuestJid(m_link.guestJid, &branding).c_str());
    }
    Xmpp::setPassword(m_link.guestPassword);
    Xmpp::tryConnect(true);
    if (showStartingCall) {
        showScreen(SCREEN_STATE_STARTING_CALL);
        m_startingCallWindow->setConnectingServer(jidDomain(m_link.guestJid));
    }
    m_inCallMenuBar->setGuestMode(true);
}

void MainWindow::handleUriOpen()
{
    const bool guest = linkHasGuest(&m_link);
    const bool connected = Xmpp::isConnected();
    const bool connecting = Xmpp::isConnecting();
    if (guest && (connected || connecting)) {
        char bare[256];
        bare[0] = 0;
        Xmpp::getBareJid(bare, sizeof(bare));
        const QString own = jidDomain(bare);
        const QString theirs = jidDomain(m_link.guestJid);
        if (!own.isEmpty() && !theirs.isEmpty() && own != theirs) {
            // Signing in as another domain's guest signs this user out: ask first.
            if (!confirmLink(tr("lan_link_guest_domain_title"),
                             tr("lan_link_guest_domain_body").arg(theirs))) {
                linkClearGuest(&m_link);
                return;
            }
            m_resumeAccount = true;
            Xmpp::disconnect();
            return;
        }
    }
    if (connected) {
        linkClearGuest(&m_link);
        callProvidedLink();
    } else if (connecting) {
        linkClearGuest(&m_link);
    } else if (guest) {
        disconnect(Models::getEventHandler(), &Models::ModelEventHandler::signalAllModelsDestroyed,
                   this, &MainWindow::handleUriOpen);
        if (m_loginWidget)
            m_loginWidget->stopAutoConnect();
        startGuestSignIn(true);
        linkClearGuest(&m_link);
    }
}

void MainWindow::callProvidedLink()
{
    if (!m_link.url.isEmpty())
        new LinkLookupResponseHandler(m_link.url, false, this);
    else if (!m_link.numericId.isEmpty())
        new LinkLookupResponseHandler(m_link.numericId, true, this);
    else if (!zv_guid_null(&m_link.guid)) {
        const ZvGuid guid = m_link.guid;
        zv_guid_clear(&m_link.guid);
        joinCall(&guid, linkParameters(m_link.screenShare));
    }
    m_link.url.clear();
    m_link.numericId.clear();
    zv_guid_clear(&m_link.guid);
}

void MainWindow::handleProcessRestarted(int argc, char** argv)
{
    if (m_loginWidget) {
        m_loginWidget->show();
        m_loginWidget->activateWindow();
        m_loginWidget->raise();
    } else if (!m_miniBar) {
        ensureVisible();
        activateWindow();
        raise();
    }
    printf("Process relaunched; arguments:\n");
    QString version;
    unsigned long updateSize = 0;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        printf("  %s\n", linkTextForLog(argument).c_str());
        if (strncmp(argument, "--updateavailable=", 18) == 0) {
            const char* value = argument + 18;
            if (strncmp(value, "null", 4) != 0 && strncmp(value, "NULL", 4) != 0)
                version = QString::fromUtf8(value);
        } else if (strncmp(argument, "--updatesize=", 13) == 0) {
            const char* value = argument + 13;
            char* end = nullptr;
            errno = 0;
            const unsigned long size = strtoul(value, &end, 10);
            if (!*value || *end || errno || size > 0xFFFFFFFFul || value[0] == '-')
                printf("Bad update size\n");
            else
                updateSize = size;
        } else if (argument[0] == '?') {
            printf("restarted event uri %s\n", linkTextForLog(argument).c_str());
            m_link.url.clear();
            zv_guid_clear(&m_link.guid);
            m_link.screenShare = false;
            linkClearGuest(&m_link);
            linkParseText(&m_link, argument + 1, unsigned(strlen(argument + 1)));
        }
    }
    fflush(stdout);
    if (!version.isEmpty() && updateSize != 0) {
        OrvikDialogBox box(tr("lan_update_dialog_title"), tr("lan_update_dialog_body").arg(version),
                           tr("lan_update_dialog_later_button"), tr("lan_update_dialog_now_button"),
                           OrvikDialogBox::ACCEPT_BUTTON_COLOUR_GREEN, nullptr);
        if (box.exec() == QDialog::Accepted)
            exit(123);
    }
    handleUriOpen();
}

// Connection events

void MainWindow::xmppConnected()
{
    m_authenticationFailed = false;
    if (m_guestSession)
        showScreen(SCREEN_STATE_STARTING_CALL);
    else if (m_callView && m_callView->isDoingVideo())
        showScreen(SCREEN_STATE_CALL_VIEW);
    else
        showScreen(SCREEN_STATE_HOME);
}

void MainWindow::xmppCertificateFailure(Ssl::hostnameValidationResult result,
                                        Ssl::certificateStatus status)
{
    if (m_loginWidget)
        m_loginWidget->show();
    if (Xmpp::checkCertificate()) {
        Xmpp::acceptBadCertificate(true);
        return;
    }
    BadCertificateDialog dialog(result, status, nullptr);
    const int answer = dialog.exec();
    if (answer == 2) {
        Xmpp::saveBadCertificate();
        Xmpp::acceptBadCertificate(true);
    } else if (answer == 1) {
        Xmpp::acceptBadCertificate(true);
    } else {
        if (m_guestSession)
            QCoreApplication::quit();
        Xmpp::acceptBadCertificate(false);
    }
}

void MainWindow::managementServerDiscovered()
{
    m_noManagementServer = false;
    QIcon icon(":/brand/icon.png");
    icon.addFile(":/brand/icon_small.png");
    m_trayIcon->setIcon(icon);
    m_trayIcon->setToolTip(tr("lan_systray_online_tooltip"));
    m_signOutAction->setVisible(true);
    if (m_loginWidget) {
        m_signInPlace = m_loginWidget->frameGeometry();
        m_homeScreen->showTopMostActivity();
        playSound(SOUND_RESOURCE_LOGIN);
        // The login window closes itself on the same signal.
        m_loginWidget = nullptr;
    }
    if (m_connectionLost) {
        delete m_connectionLost;
        m_connectionLost = nullptr;
        m_qualityMessages->setConnectionLost(false);
        if (isVisible() && !isMinimized())
            playSound(SOUND_RESOURCE_LOGIN);
    }
    if (!m_miniBar)
        show();
    callProvidedLink();
}

void MainWindow::managementServerDown(ClientCore::ZvControl::HELLO_FAILURE_REASON reason)
{
    m_noManagementServer = true;
    m_reconnectAfterManagementFailure = int(reason) == 3;
    if (!m_loginWidget)
        Xmpp::disconnect();
}

void MainWindow::showLoginAfterSignOut()
{
    showCall(nullptr);
    hideMainWindow();
    m_loginWidget = new LoginWidget(m_resumeAccount, nullptr);
    m_resumeAccount = false;
    connect(m_loginWidget, &LoginWidget::modelsSelected, this, &MainWindow::modelsSelected);
    LoginWidget* login = m_loginWidget;
    connect(login, &QObject::destroyed, this, [this, login] {
        if (m_loginWidget == login)
            m_loginWidget = nullptr;
    });
    if (m_noManagementServer)
        m_loginWidget->showNoManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON(0));
    else if (m_authenticationFailed)
        m_loginWidget->connectionFailed(::Xmpp::DISCONNECT_REASON(7));
    else
        m_loginWidget->connectionFailed(::Xmpp::DISCONNECT_REASON(0));
    QIcon icon(":/brand/icon_disabled.png");
    icon.addFile(":/brand/icon_small_disabled.png");
    m_trayIcon->setIcon(icon);
    m_trayIcon->setToolTip(tr("lan_systray_offline_tooltip"));
    m_signOutAction->setVisible(false);
}

void MainWindow::xmppDisconnected(::Xmpp::DISCONNECT_REASON reason)
{
    const bool unexpected = int(reason) != 0 || m_reconnectAfterManagementFailure;
    if (unexpected && m_guestSession) {
        if (!m_resumeAccount) {
            quit();
            return;
        }
        linkClearGuest(&m_link);
        m_link.url.clear();
        m_link.numericId.clear();
        zv_guid_clear(&m_link.guid);
        m_guestSession = false;
        m_reconnectAfterManagementFailure = false;
        xmppDisconnected(::Xmpp::DISCONNECT_REASON(0));
        return;
    }
    if (unexpected && m_loginWidget)
        return;
    if (unexpected) {
        if (!m_connectionLost) {
            m_connectionLost = new ConnectionLostObject(nullptr);
            connect(this, &MainWindow::interfacesChanged, m_connectionLost,
                    &ConnectionLostObject::interfacesChanged);
            m_qualityMessages->setConnectionLost(true);
        } else if (int(reason) == 7) {
            m_authenticationFailed = true;
            systemTraySignOutSelected();
        }
        resizeStuff();
        return;
    }
    m_reconnectAfterManagementFailure = false;
    if (m_connectionLost) {
        delete m_connectionLost;
        m_connectionLost = nullptr;
        m_qualityMessages->setConnectionLost(false);
    }
    if (m_guestSession && !m_resumeAccount) {
        quit();
        return;
    }
    m_homeMenuBar->resetOnLogin();
    m_homeSidebar->hide();
    m_homeSidebar->setIsOpened(false);
    m_showActivityOnFirstItem = true;
    if (!m_quitting && !m_loginWidget) {
        if (linkHasGuest(&m_link)) {
            if (Models::allModelsDestroyed())
                handleUriOpen();
            else
                connect(Models::getEventHandler(),
                        &Models::ModelEventHandler::signalAllModelsDestroyed, this,
                        &MainWindow::handleUriOpen, Qt::UniqueConnection);
        } else {
            showLoginAfterSignOut();
        }
    }
    if (m_quitting) {
        close();
        return;
    }
    resizeStuff();
}

// Presenting and display sleep

void MainWindow::localSourcePresented(Models::LocalVideoSource* source)
{
    printf("LOCAL SOURCE PRESENTED %p\n", static_cast<void*>(source));
    if (source) {
        if (!m_miniBar) {
            m_miniBar = new MiniBar(QApplication::desktop()->screenNumber(this), nullptr);
            m_miniBar->show();
            hideMainWindow();
        }
        if (m_videoDisplay->hasVideo() && !m_tinyVideoWindow) {
            m_tinyVideoWindow = new TinyVideoWindow(m_videoDisplay);
            m_tinyVideoWindow->show();
        }
        return;
    }
    if (m_miniBar) {
        m_miniBar->close();
        m_miniBar = nullptr;
        systemTrayRestoreSelected();
    }
    if (m_tinyVideoWindow) {
        m_videoDisplay->setParent(this);
        m_videoDisplay->setVisible(m_screen == SCREEN_STATE_STARTING_CALL ||
                                   m_screen == SCREEN_STATE_CALL_VIEW);
        m_tinyVideoWindow->deleteLater();
        m_tinyVideoWindow = nullptr;
        resizeStuff();
    }
}

void MainWindow::releaseDisplaySleep()
{
    zv_display_sleep_release(m_displaySleep);
    m_displaySleep = nullptr;
}

void MainWindow::updateScreenSaveDisable()
{
    if (m_callView && m_callView->isInConference()) {
        if (!m_displaySleep)
            m_displaySleep = zv_display_sleep_inhibit("Orvik", "Orvik meetRoom");
    } else {
        releaseDisplaySleep();
    }
}

// Notices

void MainWindow::playMessageSound(int64_t timestamp, int64_t previous)
{
    if (messageSoundDue(timestamp, previous))
        playSound(SOUND_RESOURCE_MESSAGE_RX);
}

void MainWindow::showSystemTrayMessage(const QString& title, const QString& text,
                                       QSystemTrayIcon::MessageIcon icon, int milliseconds)
{
    switch (noticeBurstStep(&m_noticeBurst, zv_timer_now())) {
    case NOTICE_DISPLAY_OWN:
        m_trayIcon->showMessage(title, text, icon, milliseconds);
        break;
    case NOTICE_DISPLAY_SUMMARY:
        m_trayIcon->showMessage(tr("lan_main_window_title"), tr("lan_systray_new_messages"), icon,
                                milliseconds);
        break;
    case NOTICE_DISPLAY_NONE:
        break;
    }
}

void MainWindow::systemTrayMessageClicked()
{
    if (m_miniBar || m_guestSession)
        return;
    QObject* object = m_lastNoticeObject.data();
    ensureVisible();
    if (!object) {
        // The contact or board went away since the notice.
        showScreen(SCREEN_STATE_HOME);
        return;
    }
    if (m_lastNoticeKind == 3) {
        auto* board = static_cast<Models::MessageBoard*>(object);
        if (m_screen == SCREEN_STATE_CALL_VIEW && m_callView && m_callView->call() &&
            m_callView->call()->getMessageBoard() ==
                static_cast<ClientCore::Models::MessageBoard*>(board)) {
            m_inCallMenuBar->showControlCentreWithMessageBoard();
        } else {
            showScreen(SCREEN_STATE_HOME);
            m_homeScreen->showMessageBoard(board);
        }
    } else if (m_lastNoticeKind == 2) {
        showScreen(SCREEN_STATE_HOME);
        m_homeScreen->showContact(static_cast<Models::Contact*>(object));
    }
}

void MainWindow::contactMessage(Models::Contact* contact, time_t time, QString body)
{
    PreviousMessageFinder finder;
    contact->enumerateMessagesNewestToOldest(&finder);
    playMessageSound(int64_t(time), finder.previous());
    if (isVisible() && !isMinimized() && m_screen == SCREEN_STATE_HOME &&
        m_homeScreen->isContactVisible(contact))
        return;
    m_lastNoticeKind = 2;
    m_lastNoticeObject = contact;
    showSystemTrayMessage(noticeTitle(contact), body, QSystemTrayIcon::NoIcon, 5000);
}

void MainWindow::callMessage(Models::MessageBoard* board, int64_t timestamp, bool seen,
                             Models::Contact* from, QString)
{
    if ((from && from->isLocal()) || seen)
        return;
    PreviousMessageFinder finder;
    board->enumerateMessagesNewestToOldest(&finder);
    playMessageSound(timestamp, finder.previous());
}

void MainWindow::callMessage(Models::MessageBoard* board, int64_t timestamp, bool seen,
                             QString from, QString)
{
    if (!from.isEmpty() || seen)
        return;
    PreviousMessageFinder finder;
    board->enumerateMessagesNewestToOldest(&finder);
    playMessageSound(timestamp, finder.previous());
}

void MainWindow::meetroomMessage(Models::MessageBoard* board, int64_t timestamp, bool seen,
                                 Models::Contact* from, QString message)
{
    if ((from && from->isLocal()) || seen)
        return;
    PreviousMessageFinder finder;
    board->enumerateMessagesNewestToOldest(&finder);
    playMessageSound(timestamp, finder.previous());
    m_lastNoticeKind = 3;
    m_lastNoticeObject = board;
    showSystemTrayMessage(noticeTitle(from), message, QSystemTrayIcon::NoIcon, 5000);
}

void MainWindow::meetroomMessage(Models::MessageBoard* board, int64_t timestamp, bool seen,
                                 QString from, QString message)
{
    if (seen)
        return;
    PreviousMessageFinder finder;
    board->enumerateMessagesNewestToOldest(&finder);
    playMessageSound(timestamp, finder.previous());
    m_lastNoticeKind = 3;
    m_lastNoticeObject = board;
    showSystemTrayMessage(from, message, QSystemTrayIcon::NoIcon, 5000);
}

} // namespace Ui
} // namespace PcClient
