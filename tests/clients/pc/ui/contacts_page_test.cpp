// The contacts page's widgets, without a server: directory results sort by last, first and
// display name (bytewise) and equal ones keep their arrival order; a removal of a contact the
// list never showed is ignored; and the contact editor's own widgets: the phone rule refuses a
// wrong character where it is typed, a label box shows an unknown label as an extra checked entry
// before the last one, typing into a section's blank line makes a line above it (focus, label and
// heading move with it), emptying a line and leaving it removes it, the save button follows the
// fields, and an invalid address is refused before anything is written.
#include "clients/pc/ui/home/home_contact_editor.h"
#include "clients/pc/ui/home/home_contact_info.h"
#include "clients/pc/ui/home/home_contacts.h"
#include "common/text_utils/zv_string.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using namespace PcClient::Ui;

class ContactsPageWidgets : public ::testing::Test
{
protected:
    void SetUp() override { uitest::initDesktop(); }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(ContactsPageWidgets, PhoneRuleAcceptsNumbersAndRefusesOtherCharacters)
{
    struct Case
    {
        const char* text;
        QValidator::State state;
    } cases[] = {
        {"", QValidator::Acceptable},
        {"+44 (20) 7946-0958", QValidator::Acceptable},
        {"020.7946.0958 #12*3", QValidator::Acceptable},
        {"+44 +20", QValidator::Invalid},
        {"1+2", QValidator::Invalid},
        {"0800 CALL", QValidator::Invalid},
        {"12<3", QValidator::Invalid},
    };
    PhoneNumberValidator validator(nullptr);
    for (const Case& c : cases) {
        QString text = c.text;
        int pos = 0;
        EXPECT_EQ(c.state, validator.validate(text, pos)) << c.text;
    }

    // Typed into a phone line, the refused character never arrives.
    ContactLineEditor line(new ContactMethodBox(1 | 2, QString(), nullptr), QString(), true,
                           nullptr);
    QTest::keyClicks(line.field(), "+1 (2)x+3");
    EXPECT_EQ("+1 (2)3", line.field()->text());
    delete line.box();
}

TEST_F(ContactsPageWidgets, LabelBoxAddsAnUnknownLabelBeforeTheLast)
{
    ContactMethodBox known(1 | 2 | 4 | 32, "lan_contacts_label_work", nullptr);
    // (The tests run without translations: the texts are the keys.)
    EXPECT_EQ((QStringList{"lan_contacts_label_home", "lan_contacts_label_work",
                           "lan_contacts_label_mobile", "lan_contacts_label_other"}),
              known.entryTexts());
    EXPECT_EQ("lan_contacts_label_work", known.text());
    EXPECT_EQ(QStringList{"lan_contacts_label_work"}, known.checkedTexts());

    ContactMethodBox unknown(1 | 2 | 32, "Holiday <home>", nullptr);
    EXPECT_EQ((QStringList{"lan_contacts_label_home", "lan_contacts_label_work", "Holiday <home>",
                           "lan_contacts_label_other"}),
              unknown.entryTexts());
    EXPECT_EQ("Holiday <home>", unknown.text());
    EXPECT_EQ(QStringList{"Holiday <home>"}, unknown.checkedTexts());

    // A chosen entry is followed by text and check marks; the default is the first entry.
    unknown.updateMenuLabel(unknown.labelMenu()->actions()[3]);
    EXPECT_EQ("lan_contacts_label_other", unknown.text());
    EXPECT_EQ(QStringList{"lan_contacts_label_other"}, unknown.checkedTexts());
    unknown.setToDefaultAction();
    EXPECT_EQ("lan_contacts_label_home", unknown.text());
    EXPECT_EQ(QStringList{"lan_contacts_label_home"}, unknown.checkedTexts());
}

TEST_F(ContactsPageWidgets, TypingMakesLinesAndEmptyingRemovesThem)
{
    ContactEditor editor(nullptr, nullptr);
    editor.resize(700, 800);
    editor.show();
    QApplication::setActiveWindow(&editor);
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_EQ(nullptr, editor.deleteButton());

    using S = ContactEditor::SECTION;
    ContactLineEditor* blank = editor.blankLine(S::SECTION_PHONE);
    EXPECT_TRUE(editor.headingShown(blank));
    // The blank line's box shows "lan_contacts_label_work": the new line keeps it, the blank box
    // goes back.
    blank->box()->updateMenuLabel(blank->box()->labelMenu()->actions()[1]);
    blank->field()->setFocus();
    QTest::keyClicks(blank->field(), "5");
    ASSERT_EQ(1, editor.lines(S::SECTION_PHONE).size());
    ContactLineEditor* first = editor.lines(S::SECTION_PHONE)[0];
    EXPECT_EQ("5", first->text());
    EXPECT_EQ("lan_contacts_label_work", first->label());
    EXPECT_EQ("lan_contacts_label_home", blank->label());
    EXPECT_EQ("", blank->field()->text());
    EXPECT_TRUE(first->field()->hasFocus());
    // Typing goes on in the new line.
    QTest::keyClicks(QApplication::focusWidget(), "55");
    EXPECT_EQ("555", first->text());
    EXPECT_EQ(first, editor.firstLine(S::SECTION_PHONE));
    EXPECT_TRUE(editor.headingShown(first));
    EXPECT_FALSE(editor.headingShown(blank));
    EXPECT_TRUE(editor.saveButton()->isEnabled());

    QTest::keyClicks(blank->field(), "7");
    ASSERT_EQ(2, editor.lines(S::SECTION_PHONE).size());
    ContactLineEditor* second = editor.lines(S::SECTION_PHONE)[1];
    EXPECT_FALSE(editor.headingShown(second));

    // Emptying the line with the heading and leaving it: the heading moves to the next line.
    first->field()->clear();
    Q_EMIT first->field()->editingFinished();
    ASSERT_EQ(1, editor.lines(S::SECTION_PHONE).size());
    EXPECT_EQ(second, editor.firstLine(S::SECTION_PHONE));
    EXPECT_TRUE(editor.headingShown(second));
    // And back to the blank line with the last one; nothing left disables saving.
    second->field()->setText("  ");
    Q_EMIT second->field()->editingFinished();
    EXPECT_TRUE(editor.lines(S::SECTION_PHONE).isEmpty());
    EXPECT_EQ(blank, editor.firstLine(S::SECTION_PHONE));
    EXPECT_TRUE(editor.headingShown(blank));
    EXPECT_FALSE(editor.saveButton()->isEnabled());

    // The XMPP field alone enables saving; an invalid address is refused with the error shown,
    // and the next edit clears the error.
    QTest::keyClicks(editor.xmppField(), "not an address@");
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    bool shown = false;
    QObject::connect(&editor, &ContactEditor::showContact, [&] { shown = true; });
    editor.savePressed();
    EXPECT_FALSE(shown);
    EXPECT_FALSE(editor.errorLabel()->isHidden());
    EXPECT_EQ("lan_contacts_method_xmpp_error_invalid", editor.errorLabel()->text());
    EXPECT_EQ("duplicateContactEditField", editor.xmppField()->objectName());
    QTest::keyClick(editor.xmppField(), Qt::Key_Backspace);
    EXPECT_TRUE(editor.errorLabel()->isHidden());
    EXPECT_EQ("", editor.xmppField()->objectName());
    editor.xmppField()->clear();
    Q_EMIT editor.xmppField()->textEdited(QString());
    EXPECT_FALSE(editor.saveButton()->isEnabled());

    // Cancelling a new contact discards it.
    bool discarded = false;
    QObject::connect(&editor, &ContactEditor::discardContactPressed, [&] { discarded = true; });
    editor.cancelButton()->click();
    EXPECT_TRUE(discarded);
}

TEST_F(ContactsPageWidgets, DirectoryRecordsSortByLastFirstAndDisplayName)
{
    auto record = [](const char* last, const char* first, const char* display) {
        ZvManagementClientMessages::DirectoryServiceRecord r = {};
        zv_string_copy(r.m_lastName, sizeof(r.m_lastName), last);
        zv_string_copy(r.m_firstName, sizeof(r.m_firstName), first);
        zv_string_copy(r.m_displayName, sizeof(r.m_displayName), display);
        return r;
    };
    const auto base = record("Doe", "Jo", "Jo Doe");
    DirectoryResultButton button(&base, nullptr);
    struct Case
    {
        ZvManagementClientMessages::DirectoryServiceRecord other;
        int sign; // of button.compare(other)
    } cases[] = {
        {record("Doe", "Jo", "Jo Doe"), 0},    // equal: the later one goes after
        {record("Abe", "Zed", "Zed"), 1},      // last name first
        {record("Doe", "Al", "Zed"), 1},       // then first name
        {record("Doe", "Jo", "Jo Doe 2"), -1}, // then display name
        {record("doe", "Jo", "Jo Doe"), -1},   // bytewise: upper case first
    };
    for (const Case& c : cases) {
        const int result = button.compare(&c.other);
        EXPECT_EQ(c.sign, (result > 0) - (result < 0)) << c.other.m_displayName;
    }
    // The title is the display name, escaped for the row's rich text.
    const auto marked = record("X", "Y", "A <b>");
    DirectoryResultButton escaped(&marked, nullptr);
    EXPECT_EQ("A &lt;b&gt;", escaped.text());
    char key[4] = {};
    escaped.getKey(key, sizeof(key));
    EXPECT_STREQ("", key);
}

TEST_F(ContactsPageWidgets, RemovalOfAContactWithoutARowIsIgnored)
{
    ContactsList list(nullptr);
    PcClient::Models::Contact* stranger = uitest::makeContact(this, "x@localhost", "X");
    Q_EMIT PcClient::Models::getContactList()->signalContactRemoved(stranger);
    EXPECT_TRUE(list.localButtons().isEmpty());
    stranger->release(this, __FILE__, __LINE__);
}

TEST_F(ContactsPageWidgets, RowLabelCellIsAtLeast200Wide)
{
    RowLabelWidget cell(nullptr, new QLabel("x"), nullptr);
    EXPECT_GE(cell.sizeHint().width(), 200);
    QLabel* next = new QLabel("y");
    cell.setRightWidget(next);
    EXPECT_EQ(next, cell.rightWidget());
}

} // namespace
