// Every window and screen state the journeys reach, drawn offscreen with the program's own style,
// the common and brand style sheets and the English texts, at the default window size, at the
// default font size and at 1.25 times it: each visible control's text fits, its ink stands out
// from its background in each of its states, checked boxes show their mark, focus frames show,
// and no style warning is printed (look_check.h). A picture of each screen is kept in ui_look/
// of the build folder (one folder a font size, "default" and "larger") for a reviewer; the
// screens checked are printed and listed in screens.txt beside them.
#include "client_core/models/contact_conversation.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/control_centre.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/call/video_display.h"
#include "clients/pc/ui/call_setup/call_alert.h"
#include "clients/pc/ui/home/home.h"
#include "clients/pc/ui/home/home_groups.h"
#include "clients/pc/ui/home/home_list.h"
#include "clients/pc/ui/settings/diagnostics.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/ui/shell/minibar.h"
#include "clients/pc/ui/shell/pc_client_application.h"
#include "clients/pc/ui/shell/sidebar.h"
#include "clients/pc/ui/shell/user_menu.h"
#include "clients/pc/ui/sign_in/login_warning.h"
#include "clients/pc/ui/widgets/toolbar.h"
#include "common/text_utils/zv_string.h"
#include "look_check.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStackedLayout>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;

class InterfaceLook : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        uitest::initDesktop();
        // What the start-up loads for the screens: the call layouts' icons, the home editors'.
        CallView::loadIcons();
        initHome();
        // The program's own style under the style sheets, as its application object sets it.
        QApplication::setStyle(new PcClientStyle());
        QApplication::setFont(QFont("helvetica,arial,\"lucida console\",sans-serif"));
        s_defaultFont = new QFont(QApplication::font());
        s_english = new uitest::EnglishTexts();
    }
    static void TearDownTestSuite()
    {
        delete s_english;
        s_english = nullptr;
        QApplication::setFont(*s_defaultFont);
        delete s_defaultFont;
        s_defaultFont = nullptr;
    }
    void SetUp() override { QSettings().clear(); }
    void TearDown() override
    {
        Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(nullptr, true);
        delete m_window;
        m_window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->close();
        for (ClientCore::Models::CallParticipation* participation : m_participations)
            static_cast<Pc::CallParticipation*>(participation)->release(this, __FILE__, __LINE__);
        m_participations.clear();
        for (Pc::ModelBase* model : m_kept)
            model->release(this, __FILE__, __LINE__);
        m_kept.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(1));
    }

    Pc::Call* call(const char* name)
    {
        ClientCore::Models::CallCreateParameters parameters = {};
        zv_string_copy(parameters.name, sizeof(parameters.name), name);
        Pc::Call* made = Pc::createCall({this, __FILE__, __LINE__}, &parameters);
        m_kept.push_back(made);
        return made;
    }

    // A click as a person makes it.
    static void press(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Shows the window, lets it lay itself out and checks it as one screen.
    void look(uitest::LookCheck& check, const std::string& name, QWidget* window)
    {
        window->show();
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(30));
        check.screen(name, window);
    }

    // Visits every screen; the pictures go to ui_look/<pass>.
    void visitAll(const std::string& pass)
    {
        uitest::LookCheck check(uitest::binaryDir() + "/ui_look/" + pass);
        m_window = uitest::newMainWindow();

        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->inherits("PcClient::Ui::LoginWidget") || !top->isVisible())
                continue;
            look(check, "sign-in choice", top);
            for (QPushButton* option : top->findChildren<QPushButton*>())
                if (option->inherits("PcClient::Ui::LoginOptionButton") && option->isVisible() &&
                    option->text() == QCoreApplication::translate("PcClient::Ui::LoginOptions",
                                                                  "lan_login_sign_in")) {
                    press(option);
                    look(check, "sign-in", top);
                    // The sign-in form with its failure text under it.
                    if (auto* failure = top->findChild<QLabel*>("failureLabel")) {
                        failure->setText(QCoreApplication::translate(
                            "PcClient::Ui::SignInWidget", "lan_login_failed_authentication"));
                        look(check, "sign-in failed", top);
                        failure->clear();
                    }
                    break;
                }
        }

        // Conversations whose rows have a second line: a chat text, a missed call, a call
        // not answered (the first row is chosen, the others not).
        const struct
        {
            const char* jid;
            const char* name;
            std::function<ClientCore::Models::ContactMessage*()> message;
        } conversations[] = {
            {"ann@localhost", "Ann Example",
             [] { return new ClientCore::Models::ContactMessage(1000, true, true); }},
            {"bob@localhost", "Bob Example",
             [] { return new ClientCore::Models::ContactMessage(2000, false, true); }},
            {"cid@localhost", "Cid Example",
             [] {
                 return new ClientCore::Models::ContactMessage(3000, std::string("in-call message"),
                                                               true);
             }},
        };
        for (const auto& conversation : conversations) {
            Pc::Contact* contact = uitest::makeContact(this, conversation.jid, conversation.name);
            m_kept.push_back(contact);
            contact->addMessage(conversation.message());
        }
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(50));

        m_window->resize(800, 600);
        m_window->showScreen(MainWindow::SCREEN_STATE_HOME);
        m_window->show();
        HomeScreenMenuBar* bar = m_window->homeScreenMenuBar();
        const struct
        {
            HOME_SCREEN_TAB tab;
            const char* name;
        } tabs[] = {{HOME_SCREEN_TAB_NEW_CALL, "home new call"},
                    {HOME_SCREEN_TAB_ACTIVITY, "home calls"},
                    {HOME_SCREEN_TAB_PEOPLE, "home contacts"},
                    {HOME_SCREEN_TAB_GROUPS, "home meetrooms"}};
        for (const auto& tab : tabs) {
            if (ToolbarButton* button = bar->tabButton(tab.tab))
                press(button);
            look(check, tab.name, m_window);
            if (tab.tab != HOME_SCREEN_TAB_PEOPLE && tab.tab != HOME_SCREEN_TAB_GROUPS)
                continue;
            for (HomeScreenList* list : m_window->findChildren<HomeScreenList*>())
                if (list->isVisible() && list->addButton() && list->addButton()->isVisible()) {
                    press(list->addButton());
                    look(check,
                         tab.tab == HOME_SCREEN_TAB_PEOPLE ? "contact editor" : "meetroom editor",
                         m_window);
                }
        }
        {
            // A meetroom's header in the width of its pane.
            ClientCore::Models::MeetRoomCreateParameters parameters = {};
            zv_string_copy(parameters.name, sizeof(parameters.name), "Demo meetroom");
            if (Pc::Meetroom* room = Pc::createMeetroom({this, __FILE__, __LINE__}, &parameters)) {
                m_kept.push_back(room);
                QWidget pane;
                pane.setObjectName("HomeScreenInfoPane");
                auto* column = new QVBoxLayout(&pane);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(new GroupHeader(room, &pane));
                column->addStretch(1);
                // The pane beside the list (an open side panel widens the window instead).
                pane.resize(800 - 270, 120);
                look(check, "meetroom header", &pane);
            }
        }
        press(bar->settingsButton());
        look(check, "home side panel settings", m_window);
        press(bar->connectDeviceButton());
        look(check, "home side panel connect device", m_window);
        press(bar->connectDeviceButton());

        {
            MoreSettingsWindow settings(m_window);
            settings.tabs()->setCurrentIndex(0);
            look(check, "settings preferences", &settings);
            settings.tabs()->setCurrentIndex(1);
            look(check, "settings advanced", &settings);
        }
        {
            AboutBox about(m_window);
            look(check, "about", &about);
        }
        {
            DiagnosticsWindow diagnostics(false, m_window);
            look(check, "diagnostics", &diagnostics);
        }
        {
            BadCertificateDialog certificate(Ssl::HOSTNAME_VALIDATION_NOT_FOUND,
                                             Ssl::CERTIFICATE_STATUS_SELF_SIGNED, m_window);
            look(check, "certificate", &certificate);
        }

        m_window->callAlertBox()->addCall(call("Demo meetroom"));
        look(check, "incoming call", m_window->callAlertBox());
        m_window->callAlertBox()->hide();

        {
            // A call to a contact, ringing.
            Pc::Call* outgoing = call("Other");
            Pc::Contact* other = uitest::makeContact(this, "other@localhost", "Other");
            m_kept.push_back(other);
            ClientCore::Models::ParticipantInvitation invitation = {other,
                                                                    other->getContactMethod()};
            ClientCore::Models::CallParticipation* participation = nullptr;
            outgoing->invite({this, __FILE__, __LINE__}, &invitation, &participation, 1);
            m_participations.push_back(participation);
            m_window->startCall(outgoing, Pc::CallParameters(), &participation, 1);
            Q_EMIT outgoing->signalOutgoingStateChanged(
                ClientCore::Models::OUTGOING_CALL_STATE_RINGING,
                ClientCore::Models::OUTGOING_CALL_STATE_CALLING);
            look(check, "ringing", m_window);
            m_window->startingCallWindow()->clear();
            Pc::setActiveCall(nullptr);
        }

        Pc::Call* active = call("Demo meetroom");
        Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(active, true);
        m_window->showScreen(MainWindow::SCREEN_STATE_STARTING_CALL);
        look(check, "starting call", m_window);
        m_window->showScreen(MainWindow::SCREEN_STATE_CALL_VIEW);
        look(check, "call view", m_window);
        InCallMenuBar* callBar = m_window->inCallMenuBar();
        press(callBar->moreSettingsButton());
        ControlCentre* centre = m_window->callSidebar()->findChild<ControlCentre*>();
        const char* pages[] = {"call layouts", "call keypad", "call info"};
        for (int page = 0; centre && page < 3; ++page) {
            press(centre->tab(page));
            look(check, pages[page], m_window);
        }
        press(callBar->chatButton());
        look(check, "call chat", m_window);
        press(callBar->participantsButton());
        look(check, "call participants", m_window);
        press(callBar->settingsButton());
        look(check, "call side panel settings", m_window);
        if (QMenu* share = callBar->shareButton()->menu()) {
            share->popup(
                callBar->shareButton()->mapToGlobal(QPoint(0, callBar->shareButton()->height())));
            look(check, "call share menu", share);
            share->hide();
        }

        {
            MiniBar banner(0, nullptr);
            look(check, "sharing banner", &banner);
        }

        std::string list;
        for (const std::string& screen : check.screens())
            list += "  " + screen + "\n";
        std::printf("Screens checked (%s, pictures in %s/ui_look/%s):\n%s", pass.c_str(),
                    uitest::binaryDir().c_str(), pass.c_str(), list.c_str());
        // The list beside the pictures too, for a run whose output is kept only on failure.
        if (FILE* file = std::fopen(
                (uitest::binaryDir() + "/ui_look/" + pass + "/screens.txt").c_str(), "w")) {
            std::fputs(list.c_str(), file);
            std::fclose(file);
        }
        for (const std::string& message : check.otherMessages())
            std::printf("Qt said: %s\n", message.c_str());
        std::string faults;
        for (const std::string& fault : check.faults())
            faults += "  " + fault + "\n";
        EXPECT_TRUE(check.faults().empty()) << check.faults().size() << " faults:\n" << faults;
    }

    MainWindow* m_window = nullptr;
    std::vector<Pc::ModelBase*> m_kept;
    std::vector<ClientCore::Models::CallParticipation*> m_participations;
    static uitest::EnglishTexts* s_english;
    static QFont* s_defaultFont;
};

uitest::EnglishTexts* InterfaceLook::s_english = nullptr;
QFont* InterfaceLook::s_defaultFont = nullptr;

TEST_F(InterfaceLook, EveryScreenAtTheDefaultFontSize)
{
    visitAll("default");
}

TEST_F(InterfaceLook, EveryScreenAtALargerFontSize)
{
    QFont larger = *s_defaultFont;
    larger.setPointSizeF(s_defaultFont->pointSizeF() * 1.25);
    QApplication::setFont(larger);
    visitAll("larger");
    QApplication::setFont(*s_defaultFont);
}

} // namespace
