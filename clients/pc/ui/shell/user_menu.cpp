#include "clients/pc/ui/shell/user_menu.h"

#include "client_core/branding/jid_mangling.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/models/version_string.h"
#include "clients/pc/ui/call/video_display.h"
#include "clients/pc/ui/settings/call_settings.h"
#include "clients/pc/ui/settings/diagnostics.h"
#include "clients/pc/ui/startup/executable_folder.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/sounds.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/ui/startup/ui_state.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

namespace {

// The year of the product shown in the about text.
const char* const PRODUCT_YEAR = "2026";

QFrame* separator(QWidget* parent)
{
    QFrame* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

} // namespace

QUrl helpAddress(const QString& text)
{
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return QUrl();
    return url;
}

// User menu.

UserMenu::UserMenu(bool inCall, QWidget* parent)
    : SolidBackgroundWidget(parent), m_content(nullptr), m_openedInCallView(inCall),
      m_openedInManagementView(!inCall)
{
    setFixedWidth(270);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TitleWidget* title = new TitleWidget(tr("lan_user_menu_title"), false, this);
    title->setMinimumHeight(44);
    title->setObjectName("titleSidebar");
    layout->addWidget(title);
    m_content = new UserMenuContent(inCall, this);
    layout->addWidget(m_content, 1);
}

UserMenuContent::UserMenuContent(bool inCall, QWidget* parent)
    : QScrollArea(parent), m_background(nullptr), m_userInformation(nullptr), m_selfView(nullptr),
      m_signOutButton(nullptr)
{
    setWidgetResizable(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_background = new SolidBackgroundWidget(this);
    m_background->setObjectName("backgroundWidget");
    m_background->setFixedWidth(258);
    QVBoxLayout* layout = new QVBoxLayout(m_background);

    m_userInformation = new UserInformation(m_background);
    layout->addWidget(m_userInformation);
    m_signOutButton = new QPushButton(tr("lan_user_menu_logout"), m_background);
    m_signOutButton->setObjectName("settingsButton");
    connect(m_signOutButton, &QPushButton::clicked, this, &UserMenuContent::disconnectSelected);
    layout->addWidget(m_signOutButton);
    if (!inCall) {
        m_selfView = new VideoDisplayWindow(true, m_background);
        m_selfView->setFixedSize(250, 150);
        m_selfView->show();
        layout->addWidget(m_selfView);
    }
    layout->addWidget(new CallSettings(inCall, m_background));

    struct Entry
    {
        const char* icon;
        const char* toolTip;
        const char* text;
        const char* name;
        void (UserMenuContent::*slot)();
    };
    const Entry entries[] = {
        {":/settings-help.png", QT_TR_NOOP("lan_user_menu_button_help_tooltip"),
         QT_TR_NOOP("lan_user_menu_button_help"), "borderTop", &UserMenuContent::onlineHelpClicked},
        {":/settings-diagnostics.png", QT_TR_NOOP("lan_user_menu_button_diagnostic_tooltip"),
         QT_TR_NOOP("lan_user_menu_button_diagnostic"), "borderTop",
         &UserMenuContent::diagnosticInfoClicked},
        {":/settings-about.png", QT_TR_NOOP("lan_user_menu_button_about_tooltip"),
         QT_TR_NOOP("lan_user_menu_button_about"), "borderBoth", &UserMenuContent::aboutClicked},
    };
    QVBoxLayout* links = new QVBoxLayout();
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(0);
    for (const Entry& entry : entries) {
        UserMenuButton* button =
            new UserMenuButton(entry.icon, tr(entry.toolTip), tr(entry.text), m_background);
        button->setObjectName(entry.name);
        connect(button, &QToolButton::clicked, this, entry.slot);
        links->addWidget(button);
    }
    layout->addLayout(links);

    QPushButton* more = new QPushButton(tr("lan_user_menu_button_more_settings"), m_background);
    more->setObjectName("settingsButton");
    connect(more, &QPushButton::clicked, this, &UserMenuContent::moreSettingsHasBeenClicked);
    layout->addWidget(more);
    layout->addStretch(1);
    m_background->adjustSize();
    setWidget(m_background);
}

void UserMenuContent::disconnectSelected()
{
    systemTraySignOutSelected();
}

void UserMenuContent::moreSettingsHasBeenClicked()
{
    MoreSettingsWindow window(getMainWindowWidget());
    window.exec();
}

bool webBrowserConfigured()
{
    if (!qEnvironmentVariableIsEmpty("BROWSER"))
        return true;
    // The desktop opens web addresses through xdg-open, which gives up when no program is
    // registered for them; Qt starts it detached and so answers true whatever happens. Asked
    // first, a desktop without a browser is told apart from one that opens the page.
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/https")});
    if (!query.waitForStarted(3000))
        return true; // no xdg-utils: the platform's own opener decides
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

std::function<bool(const QUrl&)> UserMenuContent::openInBrowser = [](const QUrl& url) {
    return webBrowserConfigured() && QDesktopServices::openUrl(url);
};

void UserMenuContent::onlineHelpClicked()
{
    const QUrl url = helpAddress(tr("lan_user_menu_orvik_help_url"));
    if (url.isEmpty()) {
        printf("Help address is not a web address\n");
        return;
    }
    if (openInBrowser(url))
        return;
    // Without a browser the user gets the address to open elsewhere.
    printf("Help: no browser opened %s\n", url.toString().toUtf8().constData());
    showMessage(getMainWindowWidget(), tr("lan_user_menu_button_help"),
                tr("lan_user_menu_help_no_browser").arg(url.toString()));
}

void UserMenuContent::diagnosticInfoClicked()
{
    DiagnosticsWindow window(false, getMainWindowWidget());
    window.exec();
}

void UserMenuContent::aboutClicked()
{
    AboutBox box(getMainWindowWidget());
    box.exec();
}

UserMenuButton::UserMenuButton(QString iconPath, QString toolTip, QString text, QWidget* parent)
    : QToolButton(parent)
{
    setToolTip(toolTip);
    setFixedSize(254, 32);
    setPopupMode(QToolButton::InstantPopup);
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 0, 0);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QLabel* icon = new QLabel(this);
    icon->setPixmap(QIcon(iconPath).pixmap(20, 20));
    layout->addWidget(icon);
    layout->addWidget(new QLabel(text, this));
}

UserInformation::UserInformation(QWidget* parent) : QWidget(parent)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_avatarLabel = new QLabel(this);
    layout->addWidget(m_avatarLabel, 0, Qt::AlignTop);
    QFormLayout* form = new QFormLayout();
    form->setSpacing(2);
    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName("userLabel");
    m_addressLabel = new QLabel(this);
    m_addressLabel->setObjectName("userAddress");
    form->addRow(m_nameLabel);
    form->addRow(m_addressLabel);
    layout->addLayout(form, 1);
    xmppConnected();
    connect(eventCannon, &UiEventCannon::xmppConnected, this, &UserInformation::xmppConnected);
}

void UserInformation::setText(QString text)
{
    m_addressLabel->setText(text);
}

void UserInformation::xmppConnected()
{
    PcClient::Models::Contact* self = PcClient::Models::getSelfContact();
    if (self) {
        m_avatarLabel->setPixmap(QIcon(self->getUserPicture(QSize(32, 32))).pixmap(32, 32));
        char name[256] = {};
        self->getDisplayName(name, sizeof(name));
        QString text = textFromCore(name, sizeof(name));
        m_nameLabel->setText(text.replace("<", "&lt;"));
    }
    char jid[257] = {};
    PcClient::Xmpp::getBareJid(jid, sizeof(jid));
    ClientCore::Branding::BrandingData options;
    PcClient::Models::ModelBase::getBrandingOptions(&options);
    const std::string shown = ClientCore::Branding::demangleJid(jid, &options);
    m_addressLabel->setText(QString::fromStdString(shown));
}

// About box.

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(540, 240);
    setWindowTitle(tr("lan_main_window_title"));
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    QIcon icon(":/brand/about_logo.png");
    QLabel* logo = new QLabel(this);
    logo->setPixmap(icon.pixmap(icon.actualSize(QSize(200, 48))));
    layout->addWidget(logo, 1, Qt::AlignCenter);
    const QString version = QString::fromUtf8(versionString ? versionString : "");
    QLabel* body = new QLabel(tr("lan_user_menu_about_html").arg(version).arg(PRODUCT_YEAR), this);
    body->setTextFormat(Qt::RichText);
    body->setOpenExternalLinks(true);
    body->setObjectName("bodyTextLabel");
    body->setWordWrap(true);
    layout->addWidget(body);
    layout->addStretch(1);
}

// Settings window.

MoreSettingsWindow::MoreSettingsWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
{
    setObjectName("moreSettingsWindow");
    setWindowTitle(tr("lan_user_menu_more_settings_title"));
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    SolidBackgroundWidget* strip = new SolidBackgroundWidget(this);
    strip->setObjectName("buttonWidget");
    QHBoxLayout* buttons = new QHBoxLayout(strip);
    buttons->setSpacing(0);
    buttons->setContentsMargins(6, 6, 6, 6);
    m_preferencesButton = new QPushButton(tr("lan_user_menu_preferences"), strip);
    m_preferencesButton->setObjectName("left");
    m_advancedButton = new QPushButton(tr("lan_call_settings_advanced"), strip);
    m_advancedButton->setObjectName("right");
    for (QPushButton* button : {m_preferencesButton, m_advancedButton}) {
        button->setCheckable(true);
        button->setFixedSize(128, 32);
    }
    buttons->addStretch(1);
    buttons->addWidget(m_preferencesButton);
    buttons->addWidget(m_advancedButton);
    buttons->addStretch(1);
    connect(m_preferencesButton, &QPushButton::clicked, this,
            &MoreSettingsWindow::preferencesClicked);
    connect(m_advancedButton, &QPushButton::clicked, this, &MoreSettingsWindow::advancedClicked);
    layout->addWidget(strip);

    m_tabs = new QStackedLayout();
    m_tabs->setContentsMargins(0, 0, 0, 0);
    m_tabs->addWidget(new PreferencesTab(this));
    m_tabs->addWidget(new AdvancedTab(this));
    m_tabs->setCurrentIndex(0);
    m_preferencesButton->setChecked(true);
    layout->addLayout(m_tabs);
}

void MoreSettingsWindow::preferencesClicked(bool)
{
    m_advancedButton->setChecked(false);
    m_preferencesButton->setChecked(true);
    m_tabs->setCurrentIndex(0);
    adjustSize();
}

void MoreSettingsWindow::advancedClicked(bool)
{
    m_preferencesButton->setChecked(false);
    m_advancedButton->setChecked(true);
    m_tabs->setCurrentIndex(1);
    adjustSize();
}

QString PreferencesTab::translationFolder = QString();

PreferencesTab::PreferencesTab(QWidget* parent) : SolidBackgroundWidget(parent)
{
    setObjectName("tab");
    QFormLayout* form = new QFormLayout(this);
    form->setContentsMargins(32, 24, 32, 0);
    form->setSpacing(24);
    form->setFormAlignment(Qt::AlignHCenter);
    form->setLabelAlignment(Qt::AlignRight);

    QVBoxLayout* sounds = new QVBoxLayout();
    sounds->setContentsMargins(0, 0, 0, 0);
    sounds->setSpacing(12);
    m_callNotifications = new QCheckBox(tr("lan_user_menu_incoming_call_notification"), this);
    m_messageNotifications = new QCheckBox(tr("lan_user_menu_incoming_msg_notification"), this);
    m_otherSounds = new QCheckBox(tr("lan_user_menu_other_sounds"), this);
    bool call = false, message = false, other = false;
    getSoundOptions(&call, &message, &other);
    m_callNotifications->setChecked(call);
    m_messageNotifications->setChecked(message);
    m_otherSounds->setChecked(other);
    ClientCore::Branding::BrandingData options;
    PcClient::Models::ModelBase::getBrandingOptions(&options);
    for (QCheckBox* box : {m_callNotifications, m_messageNotifications, m_otherSounds}) {
        if (box == m_callNotifications && options.disallowSignIn)
            box->hide();
        else
            sounds->addWidget(box);
        connect(box, &QCheckBox::stateChanged, this, &PreferencesTab::soundSettingsChanged);
    }
    form->addRow(tr("lan_user_menu_title_sounds"), sounds);

    m_languageCombo = new QComboBox(this);
    m_languageCombo->addItem(tr("lan_user_menu_system_language"), 0);
    connect(m_languageCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PreferencesTab::languageChosen);
    const QString folder = translationFolder.isEmpty() ? executableFolder() : translationFolder;
    const QLocale current = getCurrentLanguage();
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyCountry)) {
        const QString name = locale.name();
        const QString file = "pc_client_language_" + name + ".qm";
        if (!(QFile::exists(folder + file) || QFile::exists(":/" + file)))
            continue;
        if (m_languageCombo->findData(name, Qt::UserRole,
                                      Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
            continue;
        m_languageCombo->addItem(locale.nativeLanguageName() + " (" + name + ")", name);
        if (name == current.name())
            m_languageCombo->setCurrentIndex(m_languageCombo->count() - 1);
    }
    if (m_languageCombo->count() < 3) {
        m_languageCombo->hide();
        return;
    }
    form->addRow(separator(this));
    QVBoxLayout* language = new QVBoxLayout();
    language->setContentsMargins(0, 0, 0, 0);
    language->setSpacing(5);
    language->addWidget(m_languageCombo);
    QLabel* hint = new QLabel(tr("lan_user_menu_language_restart_hint"), this);
    hint->setObjectName("languageHint");
    language->addWidget(hint);
    form->addRow(tr("lan_user_menu_language"), language);
}

void PreferencesTab::soundSettingsChanged()
{
    setSoundOptions(m_callNotifications->isChecked(), m_messageNotifications->isChecked(),
                    m_otherSounds->isChecked());
}

void PreferencesTab::languageChosen()
{
    QSettings settings;
    if (m_languageCombo->currentIndex() == 0)
        settings.remove("general/language");
    else
        settings.setValue("general/language", m_languageCombo->currentData().toString());
}

AdvancedTab::AdvancedTab(QWidget* parent) : SolidBackgroundWidget(parent)
{
    setObjectName("tab");
    QFormLayout* form = new QFormLayout(this);
    form->setContentsMargins(32, 24, 32, 24);
    form->setSpacing(24);
    form->setFormAlignment(Qt::AlignHCenter);
    form->setLabelAlignment(Qt::AlignRight);
    m_qualitySettings = new QualitySettings(this);
    m_bandwidthSettings = new BandwidthSettings(this);
    form->addRow(tr("lan_call_settings_video_quality"), m_qualitySettings);
    form->addRow(separator(this));
    form->addRow(tr("lan_call_settings_bandwidth"), m_bandwidthSettings);
    form->addRow(separator(this));
    form->addRow(tr("lan_call_settings_microphone"), new MoreMicrophoneSettings(this));
    form->addRow(separator(this));
    form->addRow(tr("lan_call_settings_speakers"), new MoreSpeakersSettings(this));
}

} // namespace Ui
} // namespace PcClient
