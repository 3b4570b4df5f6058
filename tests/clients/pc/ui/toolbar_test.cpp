// The toolbar buttons and magic menus drawn offscreen: badges read back from grabbed pictures,
// presses by kind, the looks' object names, size hints, state pictures, and the menu's panel
// handling, cancelled shows and keys.
#include "client_core/branding/branding_data.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/ui/widgets/toolbar.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace PcClient::Ui;
using ClientCore::Branding::BrandingData;
using ClientCore::Branding::Colour;

namespace {

const int kW = 60;
const int kH = 40;
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(0xD7, 0x00, 0x15);

class ToolbarTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uitest::initDesktop(); }
    void TearDown() override { PcClient::Models::ModelBase::setBrandingOptions(BrandingData()); }
};

bool near(QRgb a, QRgb b, int tolerance = 12)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A text-only button without text on black, kW x kH, so that only the badge draws.
ToolbarButton* blankButton(TOOLBAR_BUTTON kind)
{
    ToolbarButton* button = new ToolbarButton(QString(), QString(), kind, false, true, nullptr);
    button->setStyleSheet("background: black; border: none;");
    button->setFixedSize(kW, kH);
    return button;
}

QImage picture(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int countNear(const QImage& image, const QRect& area, QRgb colour, int tolerance = 12)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y) && near(image.pixel(x, y), colour, tolerance))
                ++count;
    return count;
}

// How many pixels of the area are closer to the text colour than to the fill.
int countText(const QImage& image, const QRect& area, QRgb text, QRgb fill)
{
    auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
    };
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (distance(image.pixel(x, y), text) < distance(image.pixel(x, y), fill))
                ++count;
    return count;
}

// The brightest pixel of the area.
QRgb brightest(const QImage& image, const QRect& area)
{
    QRgb best = image.pixel(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qRed(image.pixel(x, y)) + qGreen(image.pixel(x, y)) + qBlue(image.pixel(x, y)) >
                qRed(best) + qGreen(best) + qBlue(best))
                best = image.pixel(x, y);
    return best;
}

// Counts the buttons' signals.
struct Presses
{
    explicit Presses(ToolbarButton* button)
        : clicked(button, &QAbstractButton::clicked),
          buttonClicked(button, &ToolbarButton::buttonClicked)
    {
    }
    QSignalSpy clicked;
    QSignalSpy buttonClicked;
};

class CountingPanel : public MagicMenuWidget
{
public:
    CountingPanel()
    {
        QVBoxLayout* column = new QVBoxLayout(this);
        column->addWidget(new QLabel("panel", this));
        setFixedSize(120, 60);
    }
    int shown = 0;
    void menuShown() override { ++shown; }
};

} // namespace

TEST(ToolbarBadgeText, Table)
{
    struct Case
    {
        TOOLBAR_BUTTON kind;
        int value;
        const char* text;
    };
    const Case cases[] = {
        {TOOLBAR_BUTTON_PLAIN, 0, "0"},           {TOOLBAR_BUTTON_PLAIN, 5, "5"},
        {TOOLBAR_BUTTON_TAB, 42, "42"},           {TOOLBAR_BUTTON_TAB, 99, "99"},
        {TOOLBAR_BUTTON_TAB, 100, "99+"},         {TOOLBAR_BUTTON_BACK, 150, "99+"},
        {TOOLBAR_BUTTON_PLAIN, -1, "!"},          {TOOLBAR_BUTTON_MESSAGE_BOARD, 9, "9"},
        {TOOLBAR_BUTTON_MESSAGE_BOARD, 12, "9+"}, {TOOLBAR_BUTTON_MESSAGE_BOARD, 150, "9+"},
        {TOOLBAR_BUTTON_MESSAGE_BOARD, -3, "!"},  {TOOLBAR_BUTTON_PARTICIPANTS, 12, "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, toolbarBadgeText(c.kind, c.value).toStdString())
            << c.kind << " " << c.value;
}

// Each badge's shape, place and fill read back at its rectangle's edges, and its text colour
// inside it.
TEST_F(ToolbarTest, BadgeShapesPlacesAndColours)
{
    BrandingData brand;
    brand.toolbarBadge.background = Colour{{0, 0, 0x00aa00}};
    brand.toolbarBadge.foreground = Colour{{0, 0, 0x0000ff}};
    const QRgb green = qRgb(0, 0xaa, 0);
    const QRgb blue = qRgb(0, 0, 0xff);
    const QRgb white = qRgb(255, 255, 255);
    struct Case
    {
        const char* title;
        TOOLBAR_BUTTON kind;
        int value;
        bool pill;
        QRect shape; // first and last pixel
        QRgb fill;
        QRgb text;
    };
    const Case cases[] = {
        {"plain 5", TOOLBAR_BUTTON_PLAIN, 5, false, QRect(QPoint(kW - 16, 0), QPoint(kW - 1, 15)),
         kRed, white},
        {"plain 0", TOOLBAR_BUTTON_PLAIN, 0, false, QRect(QPoint(kW - 16, 0), QPoint(kW - 1, 15)),
         kRed, white},
        {"message board 12", TOOLBAR_BUTTON_MESSAGE_BOARD, 12, false,
         QRect(QPoint(kW - 16, 0), QPoint(kW - 1, 15)), kRed, white},
        {"tab 5", TOOLBAR_BUTTON_TAB, 5, false, QRect(QPoint(kW - 22, 0), QPoint(kW - 5, 17)),
         green, blue},
        {"tab 42", TOOLBAR_BUTTON_TAB, 42, true, QRect(kW - 28, 0, 24, 18), green, blue},
        {"tab 150", TOOLBAR_BUTTON_TAB, 150, true, QRect(kW - 32, 0, 28, 18), green, blue},
        {"back 5", TOOLBAR_BUTTON_BACK, 5, false,
         QRect(QPoint(kW - 18, kH - 27), QPoint(kW - 1, kH - 10)), kRed, white},
        {"back 42", TOOLBAR_BUTTON_BACK, 42, true, QRect(kW - 24, kH - 27, 24, 18), kRed, white},
        {"back 150", TOOLBAR_BUTTON_BACK, 150, true, QRect(kW - 28, kH - 27, 28, 18), kRed, white},
        {"back -1", TOOLBAR_BUTTON_BACK, -1, false,
         QRect(QPoint(kW - 18, kH - 27), QPoint(kW - 1, kH - 10)), kRed, white},
    };
    PcClient::Models::ModelBase::setBrandingOptions(brand);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::unique_ptr<ToolbarButton> button(blankButton(c.kind));
        button->showBadge(c.value);
        const QImage image = picture(button.get());
        const QRect& r = c.shape;
        const int cy = r.top() + r.height() / 2;
        const int cx = r.left() + r.width() / 2;
        // Inside, near the left and right ends and near the top; outside, just beyond each side.
        EXPECT_TRUE(near(c.fill, image.pixel(r.left() + 1, cy)));
        EXPECT_TRUE(near(c.fill, image.pixel(r.right() - 1, cy)));
        EXPECT_TRUE(near(c.fill, image.pixel(cx, r.top() + 2)));
        if (r.left() >= 2) {
            EXPECT_TRUE(near(kBlack, image.pixel(r.left() - 2, cy)));
        }
        if (r.right() + 2 < kW) {
            EXPECT_TRUE(near(kBlack, image.pixel(r.right() + 2, cy)));
        }
        if (r.top() >= 2) {
            EXPECT_TRUE(near(kBlack, image.pixel(cx, r.top() - 2)));
        }
        EXPECT_TRUE(near(kBlack, image.pixel(cx, r.bottom() + 2)));
        // A disc leaves its corners out; a pill with radius 8 too, but fills beside its middle.
        EXPECT_FALSE(near(c.fill, image.pixel(r.left(), r.top())));
        EXPECT_GT(countText(image, r, c.text, c.fill), 3);
        EXPECT_EQ(0,
                  countNear(image, QRect(0, 0, kW, kH), kRed, 12) - countNear(image, r, kRed, 12));
    }

    // Without the brand's badge colours a tab's badge is white on red.
    PcClient::Models::ModelBase::setBrandingOptions(BrandingData());
    std::unique_ptr<ToolbarButton> tab(blankButton(TOOLBAR_BUTTON_TAB));
    tab->showBadge(3);
    const QImage image = picture(tab.get());
    EXPECT_TRUE(near(kRed, image.pixel(kW - 22 + 1, 9)));
    EXPECT_GT(countText(image, QRect(QPoint(kW - 22, 0), QPoint(kW - 5, 17)), white, kRed), 3);
}

TEST_F(ToolbarTest, ParticipantCountAndSilentKinds)
{
    const QRect box(QPoint(kW - 16, 0), QPoint(kW - 1, 15));
    struct Case
    {
        const char* title;
        bool checked;
        bool enabled;
        QRgb text;
    };
    const Case cases[] = {
        {"plain", false, true, qRgb(255, 255, 255)},
        {"checked", true, true, qRgb(0x34, 0xD6, 0xFF)},
        {"disabled: white at alpha 25 over black", false, false, qRgb(25, 25, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::unique_ptr<ToolbarButton> button(blankButton(TOOLBAR_BUTTON_PARTICIPANTS));
        button->setCheckable(true);
        button->setChecked(c.checked);
        button->setEnabled(c.enabled);
        button->showBadge(7);
        const QImage image = picture(button.get());
        EXPECT_TRUE(near(c.text, brightest(image, box), 24));
        // Text only: no disc, and nothing outside the box.
        EXPECT_EQ(0, countNear(image, QRect(0, 0, kW, kH), kRed, 40));
        EXPECT_TRUE(near(kBlack, image.pixel(box.left() + 1, box.top() + 1)));
        EXPECT_EQ(countNear(image, QRect(0, 0, kW, kH), kBlack, 2),
                  kW * kH - (box.width() * box.height() - countNear(image, box, kBlack, 2)));
    }

    for (TOOLBAR_BUTTON kind :
         {TOOLBAR_BUTTON_RECORDING, TOOLBAR_BUTTON_RECORD, TOOLBAR_BUTTON_CONNECT_DEVICE,
          TOOLBAR_BUTTON_USER_MENU, TOOLBAR_BUTTON_CONTROL_CENTRE}) {
        std::unique_ptr<ToolbarButton> button(blankButton(kind));
        const QImage before = picture(button.get());
        button->showBadge(5);
        EXPECT_EQ(before, picture(button.get())) << "kind " << kind;
    }

    // Hiding takes the badge away again.
    std::unique_ptr<ToolbarButton> plain(blankButton(TOOLBAR_BUTTON_PLAIN));
    const QImage bare = picture(plain.get());
    plain->showBadge(4);
    EXPECT_NE(bare, picture(plain.get()));
    plain->hideBadge();
    EXPECT_EQ(bare, picture(plain.get()));
}

TEST_F(ToolbarTest, ReleaseByKind)
{
    for (int k = TOOLBAR_BUTTON_PLAIN; k <= TOOLBAR_BUTTON_CONTROL_CENTRE; ++k) {
        const TOOLBAR_BUTTON kind = TOOLBAR_BUTTON(k);
        SCOPED_TRACE(k);
        const bool toggles = kind >= TOOLBAR_BUTTON_PARTICIPANTS;
        ToolbarButton button("x", QString(), kind, toggles, true, nullptr);
        button.resize(40, 32);
        Presses presses(&button);
        for (int press = 1; press <= 2; ++press) {
            QTest::mouseClick(&button, Qt::LeftButton);
            EXPECT_FALSE(button.isDown());
            if (toggles) {
                const bool checked = press == 1;
                EXPECT_EQ(checked, button.isChecked());
                ASSERT_EQ(press, presses.buttonClicked.count());
                const QList<QVariant> last = presses.buttonClicked.last();
                EXPECT_EQ(k, last.at(0).value<TOOLBAR_BUTTON>());
                EXPECT_EQ(checked, last.at(1).toBool());
                EXPECT_EQ(0, presses.clicked.count());
            } else if (kind == TOOLBAR_BUTTON_RECORDING) {
                EXPECT_EQ(0, presses.clicked.count());
                EXPECT_EQ(0, presses.buttonClicked.count());
            } else {
                EXPECT_EQ(press, presses.clicked.count());
                EXPECT_EQ(0, presses.buttonClicked.count());
            }
        }
    }

    // A checkable recording indicator does not toggle either.
    ToolbarButton recording("x", QString(), TOOLBAR_BUTTON_RECORDING, true, true, nullptr);
    QTest::mouseClick(&recording, Qt::LeftButton);
    EXPECT_FALSE(recording.isChecked());

    // The back button is a normal click with its arrow beside the text.
    BackButton back("Back", nullptr);
    QSignalSpy clicked(&back, &QAbstractButton::clicked);
    QTest::mouseClick(&back, Qt::LeftButton);
    EXPECT_EQ(1, clicked.count());
    EXPECT_EQ(TOOLBAR_BUTTON_BACK, back.kind());
    EXPECT_EQ(QSize(12, 20), back.iconSize());
    EXPECT_EQ(QSize(90, 34), back.minimumSize());
    EXPECT_EQ(Qt::ToolButtonTextBesideIcon, back.toolButtonStyle());
}

TEST_F(ToolbarTest, LookNames)
{
    struct Case
    {
        bool managementView;
        bool bordered;
        bool leftEnd;
        bool rightEnd;
        bool active;
        const char* name;
    };
    const Case cases[] = {
        {false, false, true, true, false, "noBorder"},
        {true, false, true, false, true, "noBorder"},
        {false, true, false, false, false, "greyToolbarButton"},
        {false, true, false, false, true, "greyToolbarButtonActive"},
        {true, true, true, false, true, "greyToolbarButton"},
        {true, true, true, true, false, "managementViewBOTH"},
        {true, true, true, false, false, "managementViewLEFT"},
        {true, true, false, true, false, "managementViewRIGHT"},
        {true, true, false, false, false, "managementView"},
    };
    for (const Case& c : cases) {
        ToolbarButton button("x", QString(), TOOLBAR_BUTTON_TAB, true, true, nullptr);
        EXPECT_EQ("", button.objectName());
        if (c.active)
            button.setActive(true);
        button.configure(c.managementView, c.bordered, c.leftEnd, c.rightEnd);
        EXPECT_EQ(c.name, button.objectName().toStdString());
        EXPECT_EQ("a", button.styleSheet());
    }
    // setActive recomputes the name as for both ends.
    ToolbarButton tab("x", QString(), TOOLBAR_BUTTON_TAB, true, true, nullptr);
    tab.configure(true, true, true, false);
    EXPECT_EQ("managementViewLEFT", tab.objectName());
    tab.setActive(true);
    EXPECT_EQ("greyToolbarButton", tab.objectName());
    tab.setActive(false);
    EXPECT_EQ("managementViewBOTH", tab.objectName());
}

TEST_F(ToolbarTest, SizeHintsAndStatePictures)
{
    ToolbarButton narrow("", QString(), TOOLBAR_BUTTON_PLAIN, false, true, nullptr);
    narrow.setStyleSheet("padding: 0; border: none; font-size: 10px;");
    EXPECT_EQ(QSize(32, 32), narrow.sizeHint());
    ToolbarButton wide(QString(200, 'W'), QString(), TOOLBAR_BUTTON_PLAIN, false, true, nullptr);
    EXPECT_EQ(QSize(300, 32), wide.sizeHint());
    ToolbarButton middle("Twelve chars", QString(), TOOLBAR_BUTTON_PLAIN, false, true, nullptr);
    EXPECT_GT(middle.sizeHint().width(), 32);
    EXPECT_LT(middle.sizeHint().width(), 300);

    // The top-bar artwork: white normal, cyan active, grey disabled.
    const QRgb white = qRgb(255, 255, 255);
    const QRgb cyan = qRgb(0x34, 0xd6, 0xff);
    const QRgb grey = qRgb(0xcc, 0xcf, 0xd3); // light enough for the dark bars
    ToolbarButton chat(":/topbar-chat", "Chat", TOOLBAR_BUTTON_MESSAGE_BOARD, true, false, nullptr);
    chat.setStyleSheet("background: black; border: none;");
    chat.setFixedSize(48, 40);
    EXPECT_EQ(QSize(32, 32), chat.iconSize());
    EXPECT_EQ("Chat", chat.toolTip());
    const QRect all(0, 0, 48, 40);
    QImage image = picture(&chat);
    EXPECT_GT(countNear(image, all, white, 2), 20);
    EXPECT_EQ(0, countNear(image, all, cyan, 10));
    chat.setChecked(true);
    image = picture(&chat);
    EXPECT_GT(countNear(image, all, cyan, 2), 20);
    EXPECT_EQ(0, countNear(image, all, white, 10));
    chat.setEnabled(false);
    image = picture(&chat);
    EXPECT_GT(countNear(image, all, grey, 2), 20);
    EXPECT_EQ(0, countNear(image, all, cyan, 10) + countNear(image, all, white, 10));

    // A fixed icon replaces the checked picture too.
    ToolbarButton fixed(":/topbar-chat", QString(), TOOLBAR_BUTTON_USER_MENU, true, false, nullptr);
    fixed.setStyleSheet("background: black; border: none;");
    fixed.setFixedSize(48, 40);
    fixed.setFixedIcon(QIcon(":/topbar-settings-normal.png"));
    fixed.setChecked(true);
    image = picture(&fixed);
    EXPECT_GT(countNear(image, all, white, 2), 20);
    EXPECT_EQ(0, countNear(image, all, cyan, 10));
}

TEST_F(ToolbarTest, ActiveCallIndicatorFollowsConnection)
{
    ActiveCallIndicator indicator(nullptr);
    EXPECT_EQ(32, indicator.sizeHint().height());
    EXPECT_GE(indicator.sizeHint().width(), 125);
    EXPECT_LE(indicator.sizeHint().width(), 200);
    eventCannon->xmppDisconnected(::Xmpp::DISCONNECT_REASON(0));
    EXPECT_FALSE(indicator.isEnabled());
    eventCannon->xmppConnected();
    EXPECT_TRUE(indicator.isEnabled());

    // A held call carries one reference of the indicator's, given back when it lets go.
    ClientCore::Models::CallCreateParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    PcClient::Models::Call* call =
        PcClient::Models::createCall({this, __FILE__, __LINE__}, &parameters);
    ASSERT_TRUE(call);
    const uint32_t owned = call->getReferenceCount();
    {
        ActiveCallIndicator holder(nullptr);
        holder.setCall(call);
        EXPECT_EQ(owned + 1, call->getReferenceCount());
        EXPECT_TRUE(holder.isEnabled());
        holder.setCall(call);
        EXPECT_EQ(owned + 1, call->getReferenceCount());
        holder.setCall(nullptr);
        EXPECT_EQ(owned, call->getReferenceCount());
        EXPECT_FALSE(holder.isEnabled());
        holder.setCall(call);
    }
    EXPECT_EQ(owned, call->getReferenceCount());
    call->release(this, __FILE__, __LINE__);
}

TEST_F(ToolbarTest, MagicMenuHoldsOnePanel)
{
    CountingPanel* panel = new CountingPanel();
    MagicMenu menu(panel, nullptr, nullptr);
    ASSERT_EQ(1, menu.actions().size());
    QAction* action = menu.actions().first();
    EXPECT_EQ(panel, qobject_cast<QWidgetAction*>(action)->defaultWidget());
    EXPECT_EQ(panel->sizeHint(), menu.sizeHint());

    menu.setWidget(panel);
    ASSERT_EQ(1, menu.actions().size());
    EXPECT_EQ(action, menu.actions().first());

    // Shown at a place: hangs 8 px lower; a panel swapped in while open appears in place.
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(1, panel->shown);
    const QPoint at = menu.pos();
    CountingPanel* other = new CountingPanel();
    menu.setWidget(other);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(at, menu.pos());
    EXPECT_EQ(other, menu.widget());
    EXPECT_EQ(1, other->shown);

    // Clicks and Return on the panel leave the menu open; its trigger closes it.
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_TRUE(menu.isVisible());
    QTest::keyClick(other, Qt::Key_Return);
    EXPECT_TRUE(menu.isVisible());
    Q_EMIT other->trigger();
    EXPECT_FALSE(menu.isVisible());

    // Escape closes it.
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(menu.isVisible());
    QTest::keyClick(other, Qt::Key_Escape);
    EXPECT_FALSE(menu.isVisible());

    menu.setWidget(nullptr);
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_EQ(nullptr, menu.widget());
}

TEST_F(ToolbarTest, MagicMenuCancelledShowFromItsButton)
{
    ToolbarButton button(":/topbar-more", QString(), TOOLBAR_BUTTON_PLAIN, false, false, nullptr);
    CountingPanel* panel = new CountingPanel();
    MagicMenu* menu = new MagicMenu(panel, &button, &button);
    EXPECT_EQ(&button, menu->button());
    button.setMenu(menu);
    button.resize(48, 40);
    button.show();
    QSignalSpy shown(menu, &MagicMenu::magicMenuShown);

    // The press runs the menu; a cancelled show closes it on the next turn of the loop.
    menu->cancelShow();
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(0, shown.count());
    EXPECT_EQ(1, panel->shown);

    // The next press opens it normally.
    bool wasVisible = false;
    QTimer::singleShot(0, menu, [&] {
        wasVisible = menu->isVisible();
        menu->close();
    });
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(wasVisible);
    EXPECT_EQ(1, shown.count());
    EXPECT_EQ(2, panel->shown);
}
