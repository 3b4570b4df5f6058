// The login window's pages and connect button drawn offscreen: the connect button's statuses,
// its tinting with the brand's sign-in colour, the spinner's frames and their resolution, the
// options page's company row and the pages' signals.
#include "client_core/branding/branding_data.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/ui/sign_in/login_widget.h"
#include "clients/pc/ui/startup/brand_style.h"
#include "ui_test_support.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimerEvent>
#include <QTranslator>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace PcClient::Ui;
using ClientCore::Branding::BrandingData;
using ClientCore::Branding::Colour;

namespace {

class LoginPagesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { uitest::initDesktop(); }
    void SetUp() override { setBrand(0xffffff, 0xffffff, false); }
    void TearDown() override { setBrand(0xffffff, 0xffffff, false); }

    // The login style's foreground, and the sign-in button's when withSignIn.
    static void setBrand(unsigned login, unsigned signIn, bool withSignIn)
    {
        BrandingData options;
        options.login.foreground = Colour{{0, 0, login}};
        if (withSignIn)
            options.signInButton.foreground = Colour{{0, 0, signIn}};
        PcClient::Models::ModelBase::setBrandingOptions(options);
    }
};

// The colours (0xRRGGBB) of the picture's visible pixels.
std::set<unsigned> visibleColours(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    std::set<unsigned> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                colours.insert(image.pixel(x, y) & 0xffffff);
    return colours;
}

// The expected picture goes through a pixmap as the label's did (premultiplied alpha).
bool sameImage(const QImage& expected, const QImage& shown)
{
    return QPixmap::fromImage(expected).toImage().convertToFormat(QImage::Format_ARGB32) ==
           shown.convertToFormat(QImage::Format_ARGB32);
}

// The connect button's children in row order: spinner, text, arrow.
struct ConnectParts
{
    QLabel* spinner;
    QLabel* text;
    QLabel* arrow;
};

ConnectParts partsOf(ConnectButton* button)
{
    const QList<QLabel*> labels =
        button->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(3, labels.size());
    return {labels.value(0), labels.value(1), labels.value(2)};
}

// The id of the button's 125 ms spinner timer.
int spinnerTimerOf(QObject* button)
{
    for (const QAbstractEventDispatcher::TimerInfo& timer :
         QAbstractEventDispatcher::instance()->registeredTimers(button))
        if (timer.interval == 125)
            return timer.timerId;
    return 0;
}

void tick(QObject* button)
{
    QTimerEvent event(spinnerTimerOf(button));
    QCoreApplication::sendEvent(button, &event);
}

QImage tintedFrame(int number, unsigned colour)
{
    return recolourPixmap(QPixmap(QString(":/preloader-white-000%1.png").arg(number)), colour);
}

} // namespace

TEST_F(LoginPagesTest, ConnectButtonStatuses)
{
    struct Case
    {
        CONNECT_BUTTON_STATUS status;
        bool enabled;
        const char* text;
        int minimumWidth;
        bool spinner;
        bool arrow;
        bool buttonEnabled;
    };
    const Case cases[] = {
        {CONNECT_BUTTON_STATUS_SIGN_IN, true, "Sign in", 70, false, true, true},
        {CONNECT_BUTTON_STATUS_SIGN_IN, false, "Sign in", 70, false, true, false},
        {CONNECT_BUTTON_STATUS_CANCEL, false, "Cancel", 79, true, false, true},
        {CONNECT_BUTTON_STATUS_WAIT_FOR_DISCONNECT, true, "Disconnecting...", 127, true, false,
         false},
    };
    QTranslator translator;
    ASSERT_TRUE(translator.load(
        QString::fromStdString(uitest::binaryDir() + "/clients/pc/pc_client_language_en_US.qm")));
    QCoreApplication::installTranslator(&translator);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConnectButton button(nullptr);
        const ConnectParts parts = partsOf(&button);
        EXPECT_EQ("signIn", parts.text->objectName());
        // From the cancel status, so that every field is seen to change.
        button.setButtonLayout(CONNECT_BUTTON_STATUS_CANCEL, true);
        button.setButtonLayout(c.status, c.enabled);
        EXPECT_EQ(c.text, parts.text->text().toStdString());
        EXPECT_EQ(c.minimumWidth, button.minimumWidth());
        EXPECT_EQ(c.spinner, parts.spinner->isVisibleTo(&button));
        EXPECT_EQ(c.arrow, parts.arrow->isVisibleTo(&button));
        EXPECT_EQ(c.buttonEnabled, button.isEnabled());

        // Any other value changes nothing.
        button.setButtonLayout(CONNECT_BUTTON_STATUS(7), !c.enabled);
        EXPECT_EQ(c.text, parts.text->text().toStdString());
        EXPECT_EQ(c.buttonEnabled, button.isEnabled());
        EXPECT_EQ(c.minimumWidth, button.minimumWidth());
    }
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(LoginPagesTest, ConnectButtonTintsWithSignInColour)
{
    struct Case
    {
        const char* title;
        bool withSignIn;
        unsigned expected;
    };
    const Case cases[] = {
        {"sign-in button colour", true, 0x00ff00},
        {"no sign-in colour: the login style's", false, 0xff0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        setBrand(0xff0000, 0x00ff00, c.withSignIn);
        ConnectButton button(nullptr);
        const ConnectParts parts = partsOf(&button);
        ASSERT_FALSE(parts.arrow->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(QSize(12, 20), parts.arrow->pixmap(Qt::ReturnByValue).size());
        EXPECT_EQ(std::set<unsigned>{c.expected},
                  visibleColours(parts.arrow->pixmap(Qt::ReturnByValue).toImage()));
        button.showLoadingIcon();
        ASSERT_FALSE(parts.spinner->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(std::set<unsigned>{c.expected},
                  visibleColours(parts.spinner->pixmap(Qt::ReturnByValue).toImage()));

        // Pressed and released: the held-down arrow and the "pressed" name, then back.
        QTest::mousePress(&button, Qt::LeftButton);
        EXPECT_EQ("pressed", button.objectName());
        EXPECT_TRUE(
            sameImage(recolourIcon(QIcon(":/arrow-right-down.png"), QSize(12, 20), c.expected),
                      parts.arrow->pixmap(Qt::ReturnByValue).toImage()));
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QTest::mouseRelease(&button, Qt::LeftButton);
        EXPECT_EQ("", button.objectName());
        EXPECT_EQ(1, clicked.count());
        EXPECT_TRUE(sameImage(recolourIcon(QIcon(":/arrow-right.png"), QSize(12, 20), c.expected),
                              parts.arrow->pixmap(Qt::ReturnByValue).toImage()));
    }
}

TEST_F(LoginPagesTest, SpinnerWrapsAfterFrameEight)
{
    ConnectButton button(nullptr);
    const ConnectParts parts = partsOf(&button);
    const int firstTimer = spinnerTimerOf(&button);
    ASSERT_NE(0, firstTimer);
    // Ticks 1 to 8 show frames 2 to 9; the ninth tick shows frame 1 again.
    for (int t = 1; t <= 10; ++t) {
        tick(&button);
        const int frame = t % 9 + 1;
        SCOPED_TRACE(frame);
        ASSERT_FALSE(parts.spinner->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_TRUE(sameImage(tintedFrame(frame, 0xffffff),
                              parts.spinner->pixmap(Qt::ReturnByValue).toImage()));
    }
    // showLoadingIcon starts at frame 1 on a new timer.
    button.showLoadingIcon();
    EXPECT_TRUE(
        sameImage(tintedFrame(1, 0xffffff), parts.spinner->pixmap(Qt::ReturnByValue).toImage()));
    tick(&button);
    EXPECT_TRUE(
        sameImage(tintedFrame(2, 0xffffff), parts.spinner->pixmap(Qt::ReturnByValue).toImage()));
}

// The frames' resolution depends on the application's pixel ratio, fixed when the application
// starts: each ratio is checked in a child run of this program with QT_SCALE_FACTOR set.
TEST(LoginSpinnerResolution, DoubleFramesOnlyAtRatioTwo)
{
    const char* child = std::getenv("ZV_SPINNER_RATIO");
    if (child) {
        uitest::initDesktop();
        const double ratio = std::atof(child);
        EXPECT_EQ(ratio, qApp->devicePixelRatio());
        ConnectButton button(nullptr);
        button.showLoadingIcon();
        const QPixmap frame = partsOf(&button).spinner->pixmap(Qt::ReturnByValue);
        ASSERT_FALSE(frame.isNull());
        const bool twice = ratio == 2.0;
        EXPECT_EQ(twice ? 2.0 : 1.0, frame.devicePixelRatio());
        const QSize plain = QPixmap(":/preloader-white-0001.png").size();
        EXPECT_EQ(twice ? plain * 2 : plain, frame.size());
        return;
    }
    for (const char* ratio : {"1", "1.5", "2"}) {
        SCOPED_TRACE(ratio);
        std::string filter = "--gtest_filter=LoginSpinnerResolution.*";
        std::string scale = std::string("QT_SCALE_FACTOR=") + ratio;
        std::string marker = std::string("ZV_SPINNER_RATIO=") + ratio;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(&scale[0]);
        env.push_back(&marker[0]);
        env.push_back(nullptr);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, &filter[0], nullptr};
        pid_t pid = 0;
        ASSERT_EQ(0, posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()));
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(LoginPagesTest, CompanyIconOnlyAtItsProportions)
{
    struct Case
    {
        QSize picture;
        bool fits;
    };
    const Case cases[] = {
        {QSize(46, 24), true},  {QSize(92, 48), true},   {QSize(46, 30), false},
        {QSize(23, 12), false}, {QSize(100, 24), false},
    };
    for (const Case& c : cases) {
        QPixmap picture(c.picture);
        picture.fill(Qt::red);
        EXPECT_EQ(c.fits, companyIconFits(QIcon(picture)))
            << c.picture.width() << "x" << c.picture.height();
    }
    EXPECT_FALSE(companyIconFits(QIcon()));
    EXPECT_FALSE(companyIconFits(QIcon(":/brand/no_such_icon.png")));

    // The default brand's mark is drawn at 46 x 24, so its row is there.
    LoginOptions options(nullptr);
    QLabel* company = options.findChild<QLabel*>("companyIcon");
    ASSERT_TRUE(company);
    ASSERT_FALSE(company->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(QSize(46, 24), company->pixmap(Qt::ReturnByValue).size());
}

TEST_F(LoginPagesTest, PagesSignalTheirChoices)
{
    LoginOptions options(nullptr);
    QSignalSpy join(&options, &LoginOptions::joinCallPressed);
    QSignalSpy signIn(&options, &LoginOptions::signInPressed);
    const QList<LoginOptionButton*> buttons = options.findChildren<LoginOptionButton*>();
    ASSERT_EQ(2, buttons.size());
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(0, join.count());
    EXPECT_EQ(1, signIn.count());
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(1, join.count());

    JoinCallWidget withBack(false, nullptr);
    QSignalSpy back(&withBack, &JoinCallWidget::backPressed);
    QPushButton* backButton = withBack.findChild<QPushButton*>("backButton");
    ASSERT_TRUE(backButton);
    QTest::mouseClick(backButton, Qt::LeftButton);
    EXPECT_EQ(1, back.count());
    QLabel* instructions = withBack.findChild<QLabel*>("joinCallInstructions");
    ASSERT_TRUE(instructions);
    EXPECT_TRUE(instructions->wordWrap());

    JoinCallWidget withoutBack(true, nullptr);
    EXPECT_FALSE(withoutBack.findChild<QPushButton*>("backButton"));
}

TEST_F(LoginPagesTest, OptionButtonDrawsTintedArrowAtRightEdge)
{
    setBrand(0x0000ff, 0, false);
    LoginOptionButton button("x", nullptr);
    button.setStyleSheet("background: black; border: none;");
    button.resize(200, 41);
    const QImage image = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The arrow's box: x from width - 24, y from height / 2 - 10, 12 x 20.
    const QRect arrow(200 - 24, 41 / 2 - 10, 12, 20);
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qBlue(pixel) > 128 && qRed(pixel) < 64 && qGreen(pixel) < 64) {
                ++blue;
                EXPECT_TRUE(arrow.contains(x, y)) << x << "," << y;
            }
        }
    EXPECT_GT(blue, 10);
}
