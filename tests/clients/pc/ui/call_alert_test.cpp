// The incoming-call alerts over the desktop's real models (made locally, not signed in): the
// box's height and which alert shows its buttons as alerts come, are clicked and close; names
// escaped in labels and plain in window titles; declining and another call becoming active.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call_setup/call_alert.h"
#include "common/text_utils/zv_string.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;

class CallAlertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initDesktop();
        m_box.reset(new CallAlertBox(nullptr));
    }
    void TearDown() override
    {
        Pc::setActiveCall(nullptr);
        m_box.reset();
        for (Pc::ModelBase* m : m_kept)
            m->release(this, __FILE__, __LINE__);
    }
    Pc::Call* call(const char* name)
    {
        ClientCore::Models::CallCreateParameters parameters = {};
        zv_string_copy(parameters.name, sizeof(parameters.name), name);
        Pc::Call* c = Pc::createCall({this, __FILE__, __LINE__}, &parameters);
        m_kept.push_back(c);
        return c;
    }
    // Runs until condition holds, deleting closed alerts on the way.
    static bool settle(const std::function<bool()>& condition)
    {
        return uitest::runUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        });
    }
    // Which alerts show their buttons, in layout order ("1" shows, "0" does not).
    std::string buttons() const
    {
        std::string shown;
        for (CallAlert* alert : m_box->alerts())
            shown += alert->buttonRow()->isVisibleTo(alert) ? "1" : "0";
        return shown;
    }

    std::unique_ptr<CallAlertBox> m_box;
    std::vector<Pc::ModelBase*> m_kept;
};

TEST_F(CallAlertTest, BoxGrowsWithAlertsAndOnlyOneShowsButtons)
{
    EXPECT_FALSE(m_box->isVisible());
    Pc::Call* first = call("first");
    m_box->addCall(first);
    EXPECT_TRUE(m_box->isVisible());
    EXPECT_EQ(QSize(304, 156), m_box->size());
    EXPECT_EQ(CallAlert::VIEW_MODE_FULL, m_box->alerts()[0]->viewMode());
    EXPECT_EQ("1", buttons());
    m_box->addCall(first);
    EXPECT_EQ(1, m_box->alerts().size()) << "a second addCall changes nothing";

    m_box->addCall(call("second"));
    EXPECT_EQ(204, m_box->height());
    m_box->addCall(call("third"));
    EXPECT_EQ(252, m_box->height());
    EXPECT_EQ("001", buttons());
    EXPECT_EQ("lan_incoming_call_window_title", m_box->windowTitle().toStdString());
    const QList<CallAlert*> alerts = m_box->alerts();
    EXPECT_EQ(CallAlert::VIEW_MODE_SMALLEST, alerts[0]->viewMode());
    EXPECT_EQ(48, alerts[0]->height());
    EXPECT_EQ("viewModeSmall", alerts[2]->objectName().toStdString());

    // A click moves the buttons to the clicked alert.
    QTest::mouseClick(alerts[0], Qt::LeftButton);
    EXPECT_EQ("100", buttons());

    // Closing two leaves the last one full, titled by its call's name.
    QPointer<CallAlert> gone0(alerts[0]), gone1(alerts[1]);
    alerts[0]->close();
    alerts[1]->close();
    ASSERT_TRUE(settle([&] { return gone0.isNull() && gone1.isNull(); }));
    ASSERT_EQ(1, m_box->alerts().size());
    EXPECT_EQ(CallAlert::VIEW_MODE_FULL, m_box->alerts()[0]->viewMode());
    char name[256] = {};
    m_box->alerts()[0]->getCall()->getDisplayName(name, sizeof(name));
    EXPECT_EQ(name, m_box->windowTitle().toStdString());
    EXPECT_EQ(156, m_box->height());
    QPointer<CallAlert> last(m_box->alerts()[0]);
    last->close();
    ASSERT_TRUE(settle([&] { return last.isNull(); }));
    EXPECT_FALSE(m_box->isVisible());
}

TEST_F(CallAlertTest, DecliningAndAnotherActiveCallDisableAlerts)
{
    Pc::Call* a = call("a");
    Pc::Call* b = call("b");
    m_box->addCall(a);
    m_box->addCall(b);
    CallAlert* alertA = m_box->alerts()[0];
    CallAlert* alertB = m_box->alerts()[1];
    EXPECT_EQ("lan_incoming_call_button_decline", alertB->declineButton()->text().toStdString());
    alertB->declineButton()->click();
    EXPECT_FALSE(alertB->isEnabled());
    EXPECT_TRUE(alertA->isEnabled());
    // Another call becoming active disables every other alert.
    Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(b, true);
    EXPECT_FALSE(alertA->isEnabled());
    // Without an active device the side button offers the devices.
    EXPECT_FALSE(alertA->answerButton()->methodButton()->isHidden());
    EXPECT_EQ("refreshWithMethod",
              alertA->answerButton()->answerButton()->objectName().toStdString());
    // A state other than invited closes the alert.
    QPointer<CallAlert> watch(alertA);
    Q_EMIT a->signalStateChanged(ClientCore::Models::Call::CALL_STATE_ENDED,
                                 ClientCore::Models::Call::CALL_STATE_INVITED);
    EXPECT_TRUE(settle([&] { return watch.isNull(); }));
    EXPECT_EQ(1, m_box->alerts().size());
}

} // namespace
