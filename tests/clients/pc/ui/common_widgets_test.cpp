// The common widgets drawn offscreen with the program's style sheet and pictures.
#include "clients/pc/ui/widgets/widgets.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace PcClient::Ui;

namespace {

class WidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uitest::initApplication(); }
};

// A parent that records the keys reaching it.
class KeyRecorder : public QWidget
{
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

bool reddish(QRgb c)
{
    return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 60;
}
// The accept button's green is dark enough for its white text.
bool greenish(QRgb c)
{
    return qGreen(c) > 100 && qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40;
}
bool greyish(QRgb c)
{
    return qRed(c) > 220 && qAbs(qRed(c) - qGreen(c)) < 8 && qAbs(qGreen(c) - qBlue(c)) < 8;
}

TEST_F(WidgetTest, DialogButtonSetsNamesAndColours)
{
    struct Case
    {
        const char* reject;
        const char* accept;
        int colour;
        std::vector<QString> names; // object names of the buttons, left to right
        bool (*acceptLook)(QRgb);
    };
    const Case cases[] = {
        {"No", "Yes", 0, {"greyButton", "redButton"}, reddish},
        {"No", "Yes", 1, {"greyButton", "greenButton"}, greenish},
        {"", "Yes", 0, {"redButton"}, reddish},
        {"No", "", 1, {"greyButton"}, nullptr},
        {"", "", 1, {}, nullptr},
        {"No", "Yes", 7, {"greyButton", ""}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reject << "/" << c.accept << "/" << c.colour);
        OrvikDialogBox box("Title", "Body", c.reject, c.accept,
                           OrvikDialogBox::ACCEPT_BUTTON_COLOUR(c.colour), nullptr);
        EXPECT_EQ(QSize(404, 168), box.size());
        EXPECT_EQ(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                      Qt::WindowCloseButtonHint,
                  box.windowFlags());
        EXPECT_EQ("Title", box.windowTitle());
        auto* body = box.findChild<QLabel*>("bodyTextLabel");
        ASSERT_TRUE(body);
        EXPECT_TRUE(body->wordWrap());
        EXPECT_EQ(Qt::AlignCenter, body->alignment());
        const QImage image = box.grab().toImage();
        EXPECT_TRUE(greyish(image.pixel(4, 4))) << std::hex << image.pixel(4, 4);
        QList<QPushButton*> buttons = box.findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(),
                  [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        ASSERT_EQ(c.names.size(), size_t(buttons.size()));
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(c.names[i], buttons[int(i)]->objectName());
            EXPECT_EQ(QSize(172, 32), buttons[int(i)]->size());
        }
        if (!buttons.isEmpty()) {
            EXPECT_EQ(404 - 24, buttons.last()->geometry().right() + 1); // at the right end
        }
        for (QPushButton* button : buttons) {
            const QRgb look =
                image.pixel(button->geometry().left() + 6, button->geometry().center().y());
            if (button->objectName() == "greyButton") {
                EXPECT_TRUE(greyish(look)) << std::hex << look;
            } else if (c.acceptLook) {
                EXPECT_TRUE(c.acceptLook(look)) << std::hex << look;
            }
        }
        if (buttons.size() == 2) {
            QSignalSpy rejected(&box, &QDialog::rejected);
            buttons[0]->click();
            EXPECT_EQ(1, rejected.count());
            EXPECT_EQ(QDialog::Rejected, box.result());
            buttons[1]->click();
            EXPECT_EQ(QDialog::Accepted, box.result());
        }
    }
}

TEST_F(WidgetTest, SearchBoxLengthClearAndKeys)
{
    KeyRecorder parent;
    auto* box = new SearchBox(false, "Search", &parent);
    auto* dark = new SearchBox(true, "", &parent);
    EXPECT_EQ("notDarkSearchBox", box->objectName());
    EXPECT_EQ("darkSearchBox", dark->objectName());
    EXPECT_EQ(28, box->height());
    auto* edit = box->findChild<QLineEdit*>();
    auto* clear = box->findChild<QPushButton*>("clearButton");
    ASSERT_TRUE(edit && clear);
    EXPECT_EQ("Search", edit->placeholderText());
    EXPECT_FALSE(box->findChild<QLabel*>("searchIcon")->pixmap(Qt::ReturnByValue).isNull());
    parent.show();

    QSignalSpy changed(box, &SearchBox::textChanged);
    QTest::keyClicks(edit, QString(41, 'x'));
    EXPECT_EQ(QString(40, 'x'), box->text());
    EXPECT_EQ(40, changed.count());
    EXPECT_TRUE(clear->isVisible());
    box->setNoLengthLimit();
    edit->setText(QString(40000, 'y'));
    EXPECT_EQ(32767, box->text().size());

    // The clear button empties the field and puts the focus back into it.
    edit->clearFocus();
    clear->click();
    EXPECT_EQ("", box->text());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(QVariant(""), changed.last().at(0));

    QSignalSpy returned(box, &SearchBox::returnPressed);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(1, returned.count());

    // Escape travels on to the parent; Up and Down, which the line edit leaves, do not.
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(std::vector<int>{Qt::Key_Escape}, parent.keys);
}

TEST_F(WidgetTest, DeleteButtonReleasedOutside)
{
    QWidget parent;
    parent.resize(300, 100);
    auto* button = new DeleteButton("Delete", &parent);
    EXPECT_EQ("unpressed", button->objectName());
    EXPECT_EQ(Qt::ToolButtonTextBesideIcon, button->toolButtonStyle());
    EXPECT_EQ("Delete", button->text());
    parent.show();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ("pressed", button->objectName());
    EXPECT_EQ(0, clicked.count());
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(250, 80));
    EXPECT_EQ("unpressed", button->objectName());
    ASSERT_EQ(1, clicked.count());
    EXPECT_EQ(QVariant(true), clicked.first().at(0));
}

TEST_F(WidgetTest, TitleBackButton)
{
    TitleWidget with("Back here", true, nullptr);
    TitleWidget without("Plain", false, nullptr);
    auto* back = with.findChild<QPushButton*>();
    ASSERT_TRUE(back);
    EXPECT_FALSE(without.findChild<QPushButton*>());
    EXPECT_EQ(QSize(12, 20), back->iconSize());
    with.show();
    without.show();
    EXPECT_FALSE(back->isVisible());
    with.showBackButton(true);
    EXPECT_TRUE(back->isVisible());
    without.showBackButton(true); // nothing to show
    QSignalSpy backs(&with, &TitleWidget::backClicked);
    back->click();
    EXPECT_EQ(1, backs.count());
    with.updateText("Renamed");
    EXPECT_TRUE(with.findChild<QLabel*>()->text() == "Renamed");
}

TEST_F(WidgetTest, ScrollAreasRefuseSidewaysScrolling)
{
    for (bool sideways : {false, true}) {
        SCOPED_TRACE(sideways);
        ScrollArea area(sideways, nullptr);
        auto* content = new QWidget();
        content->setFixedSize(2000, 2000);
        area.setWidget(content);
        area.resize(200, 200);
        area.show();
        QScrollBar* across = area.horizontalScrollBar();
        QScrollBar* down = area.verticalScrollBar();
        const QPoint at(50, 50);
        QWheelEvent swipe(at, area.viewport()->mapToGlobal(at), QPoint(), QPoint(-240, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area.viewport(), &swipe);
        QApplication::sendEvent(&area, &swipe);
        QTest::keyClick(&area, Qt::Key_Right);
        EXPECT_EQ(sideways, across->value() > 0);
        QWheelEvent scroll(at, area.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -240),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area.viewport(), &scroll);
        EXPECT_GT(down->value(), 0);
    }

    ScrollAreaHintChildSize fitted(false, nullptr);
    const QSize plain = fitted.sizeHint();
    auto* inner = new QLabel("x");
    inner->setFixedSize(321, 123);
    fitted.setWidget(inner);
    EXPECT_EQ(QSize(321, 123), fitted.sizeHint());
    EXPECT_NE(plain, fitted.sizeHint());
}

TEST_F(WidgetTest, ListRowForms)
{
    // Text form: no icon or sub-text, not checkable; setIcon changes nothing.
    ListDialogItem text("Only text", nullptr);
    EXPECT_FALSE(text.isCheckable());
    EXPECT_EQ(1, text.findChildren<QLabel*>().size());
    text.setIcon(QString(":/check.png"));
    text.setSubtext("ignored");
    EXPECT_EQ(1, text.findChildren<QLabel*>().size());
    EXPECT_EQ("Only text", text.getText());
    EXPECT_EQ(text.layout()->sizeHint(), text.sizeHint());
    EXPECT_EQ(QMargins(12, 0, 12, 0), text.layout()->contentsMargins());

    // Full form: checkable, a 32 x 32 icon, the sub-text only while not empty.
    ListDialogItem full(":/avatar-icon-phone.png", "Name", "", nullptr);
    full.resize(300, 48);
    full.show();
    EXPECT_TRUE(full.isCheckable());
    auto* subtext = full.findChild<QLabel*>("subtext");
    ASSERT_TRUE(subtext);
    EXPECT_FALSE(subtext->isVisible());
    full.setSubtext("second line");
    EXPECT_TRUE(subtext->isVisible());
    full.setSubtext("");
    EXPECT_FALSE(subtext->isVisible());
    QLabel* icon = nullptr;
    for (QLabel* label : full.findChildren<QLabel*>())
        if (!label->pixmap(Qt::ReturnByValue).isNull())
            icon = label;
    ASSERT_TRUE(icon);
    EXPECT_EQ(QSize(32, 32), icon->pixmap(Qt::ReturnByValue).size());
    full.setIcon(QPixmap(20, 10));
    EXPECT_EQ(QSize(20, 10), icon->pixmap(Qt::ReturnByValue).size());
    full.setText("");
    EXPECT_EQ("", full.getText());

    // Check marks.
    CheckableListDialogItem checkable("Choice", nullptr);
    QLabel* mark = nullptr;
    for (QLabel* label : checkable.findChildren<QLabel*>())
        if (label->size() == QSize(14, 14) || label->minimumSize() == QSize(14, 14))
            mark = label;
    ASSERT_TRUE(mark);
    checkable.setIsChecked();
    EXPECT_EQ(QSize(14, 14), mark->pixmap(Qt::ReturnByValue).size());
    checkable.setIsUnchecked();
    EXPECT_TRUE(mark->pixmap(Qt::ReturnByValue).isNull());

    // Extra buttons at the end of the row.
    ListDialogItemWithButton withButton(":/search.png", "Name", "sub", nullptr);
    QPushButton* extra = withButton.addButton(":/delete.png", ":/delete-down.png", "Remove",
                                              QSize(24, 24), QSize(12, 12));
    EXPECT_EQ(QSize(24, 24), extra->size());
    EXPECT_EQ(QSize(12, 12), extra->iconSize());
    EXPECT_EQ("Remove", extra->toolTip());
    EXPECT_EQ(extra->parent(), &withButton);

    // Moved text: indented by the amount, or centred.
    for (int indent : {40, 0}) {
        ListDialogItemWithTextMoved moved("Moved", indent, nullptr);
        moved.resize(400, 40);
        moved.show();
        QLabel* label = moved.findChild<QLabel*>();
        if (indent)
            EXPECT_EQ(40, label->geometry().left());
        else
            EXPECT_NEAR(200, label->geometry().center().x(), 2);
    }
}

TEST_F(WidgetTest, SolidBackgroundPaintsItsStyleSheet)
{
    SolidBackgroundWidget panel(nullptr);
    panel.setObjectName("panel");
    panel.setStyleSheet("#panel { background-color: #123456; }");
    panel.resize(20, 20);
    EXPECT_EQ(qRgb(0x12, 0x34, 0x56), panel.grab().toImage().pixel(10, 10));
}

} // namespace
