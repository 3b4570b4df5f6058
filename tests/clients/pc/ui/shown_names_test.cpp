// Names from outside (people, devices, calls, meetings) as the screens show them, over the
// desktop's real models (made locally, not signed in): each label renders its escaped label text
// as rich text, so "&", quotes and markup show as typed, and list rows are named the same to
// screen readers. What a label shows is read through its accessibility interface, which follows
// Qt's own choice of plain or rich text for the label.
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call_setup/call_alert.h"
#include "clients/pc/ui/call_setup/teleconferencing_equipment.h"
#include "clients/pc/ui/home/home_contact_editor.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/home/home_member_list.h"
#include "clients/pc/ui/widgets/widgets.h"
#include "common/text_utils/zv_string.h"
#include "hub_models_fixture.h"
#include "ui_test_support.h"

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;

// Names Qt's automatic choice of format shows wrongly once escaped ("&amp;", "&#39;"), or would
// read as markup unescaped; the last was typed with an entity in it.
const char* const kNames[] = {"Tom & Jerry", "O'Brien", "<b>x</b>", "a < b", "R&amp;D \"x\""};

// What a label shows, as Qt reads its text and format.
std::string shown(const QLabel* label)
{
    if (!label)
        return "(no label)";
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label));
    return accessible ? accessible->text(QAccessible::Name).toStdString() : "(no interface)";
}

// The label of a row or panel holding the text, by its text.
QLabel* labelHolding(const QWidget* widget, const QString& text)
{
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (!text.isEmpty() && label->text() == text)
            return label;
    return nullptr;
}

class ShownNamesTest : public uitest::HubModelsTest
{
protected:
    template <typename Model> Model* keep(Model* model)
    {
        if (model)
            m_kept.push_back(model);
        return model;
    }
    Pc::Contact* person(int i, const char* name)
    {
        const std::string jid = "person" + std::to_string(i) + "@localhost";
        return keep(uitest::makeContact(this, jid.c_str(), name));
    }
};

TEST_F(ShownNamesTest, ListRowsShowTheirTextsAsTypedAndAreNamedByThem)
{
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const QString text = labelText(QString::fromUtf8(name));

        ListDialogItem full(":/search.png", text, text, nullptr);
        EXPECT_EQ(name, shown(full.findChild<QLabel*>("subtext")));
        full.setText(text);
        EXPECT_EQ(text, full.getText());
        EXPECT_EQ(name, shown(labelHolding(&full, text)));
        EXPECT_EQ(name, full.accessibleName().toStdString());
        full.setSubtext(text);
        EXPECT_EQ(name, shown(full.findChild<QLabel*>("subtext")));
        // A click on the text is a click on the row.
        full.resize(300, 48);
        full.show();
        QSignalSpy clicks(&full, &QAbstractButton::clicked);
        QTest::mouseClick(labelHolding(&full, text), Qt::LeftButton);
        EXPECT_EQ(1, clicks.count());

        ListDialogItem textOnly(text, nullptr);
        EXPECT_EQ(name, shown(labelHolding(&textOnly, text)));
        ListDialogItemWithTextMoved moved(text, 0, nullptr);
        EXPECT_EQ(name, shown(labelHolding(&moved, text)));
        EXPECT_EQ(name, moved.accessibleName().toStdString());

        // A row whose label shows plain text is named by that text, markup and all.
        ContactMethodBoxItem plain(QString(), nullptr);
        plain.setText(QString::fromUtf8(name));
        EXPECT_EQ(name, shown(labelHolding(&plain, QString::fromUtf8(name))));
        EXPECT_EQ(name, plain.accessibleName().toStdString());

        // Rows given texts as they stand escape them themselves.
        ConnectDeviceOptionEntry option(false, QString::fromUtf8(name), ":/search.png",
                                        OPTIONS_THIS_COMPUTER, nullptr);
        EXPECT_EQ(name, shown(labelHolding(&option, text)));
        EXPECT_EQ(name, option.accessibleName().toStdString());
        option.resize(300, 44);
        option.show();
        QSignalSpy chosen(&option, &ConnectDeviceOptionEntry::optionChosen);
        QTest::mouseClick(labelHolding(&option, text), Qt::LeftButton);
        EXPECT_EQ(1, chosen.count());
    }
}

TEST_F(ShownNamesTest, TitlesToolTipsAndDialogsShowNamesAsTyped)
{
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const QString typed = QString::fromUtf8(name);
        const QString text = labelText(typed);

        TitleWidget title(QString(), false, nullptr);
        title.updateText(text);
        EXPECT_EQ(name, shown(title.findChild<QLabel*>()));
        std::unique_ptr<QLabel> label(richTextLabel(nullptr, text));
        EXPECT_EQ(name, shown(label.get()));

        // A tool tip is shown as rich text only when it looks like it.
        const QString tip = richToolTip("Call " + text);
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
        QTextDocument document;
        document.setHtml(tip);
        EXPECT_EQ("Call " + std::string(name), document.toPlainText().toStdString());

        // A dialog's text is filled in unescaped, and shown as it stands.
        OrvikDialogBox box(typed, "Delete " + typed + "?", "No", "Yes",
                           OrvikDialogBox::ACCEPT_BUTTON_COLOUR_RED, nullptr);
        EXPECT_EQ("Delete " + std::string(name) + "?",
                  shown(box.findChild<QLabel*>("bodyTextLabel")));
        EXPECT_EQ(typed, box.windowTitle());
    }
    EXPECT_EQ(QString(), richToolTip(QString())) << "no tip stays no tip";
}

TEST_F(ShownNamesTest, DevicesCallsAndPeopleShowTheirNamesAsTyped)
{
    int i = 0;
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        ++i;
        const QString text = labelText(QString::fromUtf8(name));

        // A room device's row in the devices list (a device is named by its address).
        Pc::SipEndpoint* endpoint =
            keep(Pc::createEndpoint({this, __FILE__, __LINE__}, name, name, 1));
        ASSERT_NE(nullptr, endpoint);
        DeviceListEntry row(endpoint, false, nullptr);
        EXPECT_EQ(name, shown(labelHolding(&row, text)));
        EXPECT_EQ(name, row.accessibleName().toStdString());

        // The alert of a call coming in: its inviter and its name.
        ZvControlMessages::ConferenceParticipationParameters invitation = {};
        zv_string_copy(invitation.m_inviterName, sizeof(invitation.m_inviterName), name);
        Pc::Call* call = makeCall(invitation, static_cast<unsigned char>(2 * i), name);
        ASSERT_NE(nullptr, call);
        CallAlertBox box(nullptr);
        box.addCall(call);
        ASSERT_EQ(1, box.alerts().size());
        EXPECT_EQ(name, shown(box.alerts()[0]->findChild<QLabel*>("inviterLabel")));
        EXPECT_EQ(name, shown(box.alerts()[0]->findChild<QLabel*>("callNameLabel")));

        // A person in a member list and in the contact's pop-up.
        Pc::Contact* contact = person(i, name);
        MemberListEntry member(contact, nullptr, nullptr);
        EXPECT_EQ(name, shown(labelHolding(&member, member.nameText())));
        HomeScreenContactPopupWindow popup(contact, QString(), nullptr);
        EXPECT_EQ(name, shown(popup.findChild<QLabel*>("popupWindowName")));
    }
}

} // namespace
