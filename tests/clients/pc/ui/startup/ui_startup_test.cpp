// The UI start-up in-process: the translation choice over .qm files made by lrelease, and the
// main window's notices: a later start's link and arguments, a link the desktop opens, and an
// interface change.
#include "clients/pc/entry/entry_point.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/shell/ui_startup.h"
#include "clients/pc/ui/startup/single_instance.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "tests/clients/pc/ui/startup/startup_support.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QLocale>
#include <QSettings>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace {

// A .qm file for the language, made by lrelease from a one-message .ts file.
void makeTranslation(const zvtest::TempDir& dir, const std::string& language)
{
    const std::string ts = dir.file(language + ".ts");
    dir.write(language + ".ts",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" "
              "language=\"" +
                  language +
                  "\"><context><name>QObject</name><message><source>lan_device_name_mac"
                  "</source><translation>device " +
                  language + "</translation></message></context></TS>\n");
    const std::string command = "lrelease -silent " + ts + " -qm " +
                                dir.file("pc_client_language_" + language + ".qm") +
                                " >/dev/null 2>&1";
    ASSERT_EQ(0, system(command.c_str())) << command;
}

} // namespace

TEST(UiStartupTranslation, ChoiceTable)
{
    startuptest::ensureApplication();
    ASSERT_TRUE(zvtest::haveProgram("lrelease"));
    const std::string system = QLocale::system().name().toStdString();
    struct Case
    {
        const char* title;
        const char* setting;
        std::vector<std::string> files;
        bool found;
        std::string language;      // the last code tried
        const char* defaultLocale; // null: left as it was
    };
    const Case cases[] = {
        {"setting with a file", "de_DE", {"de_DE", system, "en_US"}, true, "de_DE", "de_DE"},
        {"setting without a file: the system's, default locale unchanged",
         "xx_XX",
         {system, "en_US"},
         true,
         system,
         nullptr},
        {"neither: en_US", "xx_XX", {"en_US"}, true, "en_US", "en_US"},
        {"none at all: untranslated, language en_US", "", {}, false, "en_US", nullptr},
    };
    for (const Case& c : cases) {
        if (system == "en_US" && c.files.size() == 2)
            continue; // the system's language is the last resort itself
        zvtest::TempDir dir;
        for (const std::string& language : c.files)
            makeTranslation(dir, language);
        QSettings().setValue("general/language", c.setting);
        QLocale::setDefault(QLocale("nb_NO"));
        QTranslator translator;
        QString language;
        const bool found = PcClient::Ui::loadTranslation(
            &translator, QString::fromStdString(dir.path() + "/"), &language);
        EXPECT_EQ(c.found, found) << c.title;
        EXPECT_EQ(c.language, language.toStdString()) << c.title;
        EXPECT_EQ(c.defaultLocale ? QLocale(c.defaultLocale).name() : QLocale("nb_NO").name(),
                  QLocale().name())
            << c.title;
        if (found) {
            EXPECT_EQ("device " + c.language,
                      translator.translate("QObject", "lan_device_name_mac").toStdString())
                << c.title;
        }
    }
    QSettings().remove("general/language");
    QLocale::setDefault(QLocale::c());
}

TEST(UiStartupMainWindow, RelaunchesAndInterfaceChanges)
{
    startuptest::ensureApplication();
    startuptest::initModels();
    zvtest::TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    PcClient::Ui::EVENT_TYPE_PROCESS_RESTARTED = QEvent::registerEventType(-1);
    PcClient::Ui::EVENT_TYPE_URL_PROVIDED = QEvent::registerEventType(-1);
    PcClient::Ui::EVENT_TYPE_INTERFACES_CHANGED = QEvent::registerEventType(-1);
    // Before the main window exists an interface change has no receiver and is dropped.
    PcClient::Ui::interfacesChanged();
    PcClient::Ui::startSingleInstanceServer("zvtest", "relaunch");
    startuptest::mainWindowEvents().clear();
    startuptest::mediaReconfigurations() = 0;

    // Later starts and the operating system's event thread, while the event loop runs.
    std::atomic<int> handedOver{0};
    std::thread others;
    QTimer::singleShot(0, [&]() {
        others = std::thread([&]() {
            char program[] = "orvik-client";
            char link[] = "https://meet.example/join?id=42&pin=7";
            char option[] = "--startup=x";
            char plain[] = "word";
            char* withLink[] = {program, option, link, nullptr};
            char* withoutLink[] = {program, option, plain, nullptr};
            handedOver += PcClient::Ui::passToRunningInstance("zvtest", "relaunch", 3, withLink);
            handedOver += PcClient::Ui::passToRunningInstance("zvtest", "relaunch", 3, withoutLink);
            PcClient::InterfaceEventHandler handler;
            handler.interfacesChanged();
        });
        // The desktop asks the program to open a meeting link.
        QFileOpenEvent open(QUrl("orvik://meet/123"));
        QCoreApplication::sendEvent(qApp, &open);
    });
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (startuptest::mainWindowEvents().size() >= 4 || ++waited > 500)
            QCoreApplication::quit();
    });
    poll.start(10);
    char program[] = "tests";
    char* argv[] = {program, nullptr};
    PcClient::Ui::run(1, argv);
    others.join();

    EXPECT_EQ(2, handedOver.load());
    // The interface change races the second start's hand-over.
    std::vector<std::string> events = startuptest::mainWindowEvents();
    std::sort(events.begin(), events.end());
    const std::vector<std::string> expected = {"interfaces", "restarted --startup=x word",
                                               "url https://meet.example/join?id=42&pin=7",
                                               "url orvik://meet/123"};
    EXPECT_EQ(expected, events);
    EXPECT_EQ(1, startuptest::mediaReconfigurations());
    const std::string socket =
        PcClient::Ui::singleInstanceSocketPath("zvtest", "relaunch").toStdString();
    EXPECT_EQ(runtime.path() + "/zvtest-relaunch.instance", socket);
    struct stat info;
    ASSERT_EQ(0, stat(socket.c_str(), &info));
    EXPECT_EQ(0u, info.st_mode & 0077u) << "only the user reaches the socket";
}
