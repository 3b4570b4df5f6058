// The user menu, settings window and about box offscreen over the desktop's models without a
// connection: the language list from the translations found, the stored language, the sound
// switches, the branding's call-sound switch, the camera preview outside calls, the help
// address check and the version in the about box.
#include "client_core/branding/branding_data.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/models/version_string.h"
#include "clients/pc/ui/shell/ui_startup.h"
#include "clients/pc/ui/shell/user_menu.h"
#include "clients/pc/ui/startup/sounds.h"
#include "tests/support/test_support.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSettings>
#include <QStackedLayout>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

using namespace PcClient::Ui;

class UserMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initDesktop();
        QSettings().remove("general/language");
        PcClient::Models::ModelBase::getBrandingOptions(&m_options);
    }
    void TearDown() override
    {
        PreferencesTab::translationFolder = QString();
        PcClient::Models::ModelBase::setBrandingOptions(m_options);
        QSettings().remove("general/language");
    }
    // A folder with a translation file for each name (the contents are never read here).
    void translations(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            m_folder.write("pc_client_language_" + name + ".qm", "qm");
        PreferencesTab::translationFolder = QString::fromStdString(m_folder.path() + "/");
    }
    static bool hasLabel(QWidget* widget, const char* text)
    {
        for (QLabel* label : widget->findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        return false;
    }

    ClientCore::Branding::BrandingData m_options;
    zvtest::TempDir m_folder;
};

TEST_F(UserMenuTest, OneTranslationGivesNoLanguageRow)
{
    translations({"en_US"});
    PreferencesTab tab(nullptr);
    EXPECT_TRUE(tab.languageCombo()->isHidden());
    EXPECT_FALSE(hasLabel(&tab, "lan_user_menu_language"));
    EXPECT_FALSE(hasLabel(&tab, "lan_user_menu_language_restart_hint"));
}

TEST_F(UserMenuTest, LanguageListSelectsAndStoresTheLanguageInUse)
{
    const std::string current = getCurrentLanguage().name().toStdString();
    translations({"en_US", "de_DE", "fr_FR", current});
    PreferencesTab tab(nullptr);
    QComboBox* combo = tab.languageCombo();
    EXPECT_FALSE(combo->isHidden());
    EXPECT_TRUE(hasLabel(&tab, "lan_user_menu_language"));
    EXPECT_EQ("lan_user_menu_system_language", combo->itemText(0).toStdString());
    std::vector<std::string> names;
    for (int i = 1; i < combo->count(); ++i)
        names.push_back(combo->itemData(i).toString().toStdString());
    for (const char* name : {"de_DE", "fr_FR", "en_US"})
        EXPECT_EQ(1, std::count(names.begin(), names.end(), name)) << name;
    EXPECT_NE(-1, combo->findText(QLocale("de_DE").nativeLanguageName() + " (de_DE)"));
    // Opening selected the language in use, which stored it (a language in use without an
    // entry, such as the C locale, leaves the system's entry and no setting).
    if (std::count(names.begin(), names.end(), current)) {
        EXPECT_EQ(current, combo->currentData().toString().toStdString());
        EXPECT_EQ(current, QSettings().value("general/language").toString().toStdString());
    } else {
        EXPECT_EQ(0, combo->currentIndex());
        EXPECT_FALSE(QSettings().contains("general/language"));
    }

    combo->setCurrentIndex(combo->findData("fr_FR"));
    EXPECT_EQ("fr_FR", QSettings().value("general/language").toString().toStdString());
    // The first entry is the system's language: the setting goes.
    combo->setCurrentIndex(0);
    EXPECT_FALSE(QSettings().contains("general/language"));
}

TEST_F(UserMenuTest, SoundSwitchesReachTheSettingsAndBrandingHidesTheCallSound)
{
    setSoundOptions(true, true, true);
    {
        PreferencesTab tab(nullptr);
        EXPECT_TRUE(tab.callNotifications()->isChecked());
        EXPECT_FALSE(tab.callNotifications()->isHidden());
        tab.messageNotifications()->setChecked(false);
        bool call = false, message = true, other = false;
        getSoundOptions(&call, &message, &other);
        EXPECT_TRUE(call);
        EXPECT_FALSE(message);
        EXPECT_TRUE(other);
        tab.otherSounds()->setChecked(false);
        getSoundOptions(&call, &message, &other);
        EXPECT_FALSE(other);
        EXPECT_FALSE(QSettings().value("sounds/misc", true).toBool());
    }
    ClientCore::Branding::BrandingData options = m_options;
    options.disallowSignIn = true;
    PcClient::Models::ModelBase::setBrandingOptions(options);
    PreferencesTab tab(nullptr);
    EXPECT_TRUE(tab.callNotifications()->isHidden());
    EXPECT_FALSE(tab.messageNotifications()->isHidden());
    EXPECT_FALSE(tab.otherSounds()->isHidden());
    setSoundOptions(true, true, true);
}

TEST_F(UserMenuTest, CameraPreviewOnlyOutsideCalls)
{
    UserMenu home(false, nullptr);
    EXPECT_NE(nullptr, home.content()->selfView());
    EXPECT_TRUE(home.wasOpenedInManagementView());
    EXPECT_FALSE(home.wasOpenedInCallView());
    UserMenu call(true, nullptr);
    EXPECT_EQ(nullptr, call.content()->selfView());
    EXPECT_TRUE(call.wasOpenedInCallView());
}

TEST_F(UserMenuTest, SettingsWindowSwitchesTabs)
{
    MoreSettingsWindow window(nullptr);
    EXPECT_EQ(0, window.tabs()->currentIndex());
    QPushButton* advanced = window.findChild<QPushButton*>("right");
    QPushButton* preferences = window.findChild<QPushButton*>("left");
    ASSERT_NE(nullptr, advanced);
    advanced->click();
    EXPECT_EQ(1, window.tabs()->currentIndex());
    EXPECT_FALSE(preferences->isChecked());
    preferences->click();
    EXPECT_EQ(0, window.tabs()->currentIndex());
    EXPECT_FALSE(advanced->isChecked());
}

TEST_F(UserMenuTest, HelpAddressMustBeOnTheWeb)
{
    EXPECT_EQ("https://orvik.net/help",
              helpAddress("https://orvik.net/help").toString().toStdString());
    EXPECT_FALSE(helpAddress("HTTP://example.org/a b").isEmpty());
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)",
                            "lan_user_menu_orvik_help_url", "smb://host/share", "http://", ""})
        EXPECT_TRUE(helpAddress(bad).isEmpty()) << bad;
}

// Help opens the help address in the browser; with no browser to open, the user is told so
// and given the address.
TEST_F(UserMenuTest, HelpWithoutABrowserSaysWhereTheHelpIs)
{
    QTranslator english;
    ASSERT_TRUE(english.load(
        QString::fromStdString(uitest::binaryDir() + "/clients/pc/pc_client_language_en_US.qm")));
    QCoreApplication::installTranslator(&english);
    const auto open = UserMenuContent::openInBrowser;
    const auto show = showMessage;
    bool browser = true;
    std::vector<std::string> opened, shown;
    UserMenuContent::openInBrowser = [&](const QUrl& url) {
        opened.push_back(url.toString().toStdString());
        return browser;
    };
    showMessage = [&](QWidget*, const QString& title, const QString& text) {
        shown.push_back((title + ": " + text).toStdString());
    };
    {
        UserMenu menu(true, nullptr);
        UserMenuButton* help = nullptr;
        for (UserMenuButton* button : menu.findChildren<UserMenuButton*>())
            if (button->toolTip() == "Open the online help")
                help = button;
        ASSERT_NE(nullptr, help);
        help->click();
        EXPECT_EQ(1u, opened.size());
        EXPECT_TRUE(shown.empty());
        browser = false;
        help->click();
        EXPECT_EQ((std::vector<std::string>{"https://orvik.net/help", "https://orvik.net/help"}),
                  opened);
        EXPECT_EQ(
            (std::vector<std::string>{
                "Help: No web browser could be opened. The help is at https://orvik.net/help"}),
            shown);
    }
    UserMenuContent::openInBrowser = open;
    showMessage = show;
    QCoreApplication::removeTranslator(&english);
}

TEST_F(UserMenuTest, AboutBoxShowsTheVersion)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(
        QString::fromStdString(uitest::binaryDir() + "/clients/pc/pc_client_language_en_US.qm")));
    QCoreApplication::installTranslator(&translator);
    char* const saved = versionString;
    static char version[] = "9.8.7-test";
    versionString = version;
    AboutBox box(nullptr);
    versionString = saved;
    QCoreApplication::removeTranslator(&translator);
    QLabel* body = box.findChild<QLabel*>("bodyTextLabel");
    ASSERT_NE(nullptr, body);
    EXPECT_TRUE(body->text().contains("9.8.7-test")) << body->text().toStdString();
    EXPECT_TRUE(body->text().contains("2026")) << body->text().toStdString();
    EXPECT_FALSE(box.testAttribute(Qt::WA_QuitOnClose));
}

// Help's browser is asked for before the page is opened: the desktop's opener is started
// detached and reports nothing, so a desktop without a browser would show nothing at all.
TEST(WebBrowser, ConfiguredWhenBrowserIsSetOrAProgramOpensWebAddresses)
{
    zvtest::TempDir bin;
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    const struct
    {
        const char* title;
        const char* browserVariable;
        const char* handler; // what xdg-mime prints; null: no xdg-mime at all
        bool configured;
    } cases[] = {
        {"a program for https", "", "firefox-esr.desktop", true},
        {"no program for https", "", "", false},
        {"BROWSER set", "lynx", "", true},
        {"no xdg-mime to ask", "", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::remove(bin.file("xdg-mime").c_str());
        if (c.handler) {
            bin.write("xdg-mime", std::string("#!/bin/sh\necho '") + c.handler + "'\n");
            chmod(bin.file("xdg-mime").c_str(), 0755);
        }
        qputenv("PATH", QByteArray::fromStdString(bin.path()));
        qputenv("BROWSER", c.browserVariable);
        EXPECT_EQ(c.configured, PcClient::Ui::webBrowserConfigured());
    }
    qputenv("PATH", path);
    qputenv("BROWSER", browser);
}

} // namespace
