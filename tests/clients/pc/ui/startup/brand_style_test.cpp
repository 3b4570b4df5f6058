// The brand's style sheet from branding documents, the colour writers, recoloured pictures and
// the application style's metrics.
#include "client_core/branding/brand_config_reader.h"
#include "clients/pc/ui/shell/pc_client_application.h"
#include "clients/pc/ui/startup/brand_style.h"
#include "tests/clients/pc/ui/startup/startup_support.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <string>

using ClientCore::Branding::Colour;

namespace {

std::string qssFor(const std::string& appearance)
{
    const std::string document = "<brandingConfiguration><appearance>" + appearance +
                                 "</appearance></brandingConfiguration>";
    PcClient::Ui::brandingOptions = ClientCore::Branding::BrandingData();
    EXPECT_TRUE(ClientCore::Branding::loadBrandingData(document.data(), document.size(),
                                                       &PcClient::Ui::brandingOptions));
    return PcClient::Ui::getBrandQss().toStdString();
}

std::string solid(const char* element, const char* rgb)
{
    return std::string("<") + element + "><solid>" + rgb + "</solid></" + element + ">";
}

const std::string kWhiteLogin =
    "<login><style>" + solid("background", "123456") + solid("foreground", "ffffff") + "</style>";

} // namespace

TEST(BrandStyleSheet, Cases)
{
    struct Case
    {
        const char* title;
        std::string appearance;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"white login text",
         kWhiteLogin + "</login>",
         {".PcClient--Ui--LoginWidget { background-color: #123456; color: #ffffff; }\n",
          "PcClient--Ui--LoginWidget QFrame { color: rgba(255,255,255,63); }\n",
          ".PcClient--Ui--ConnectButton QLabel { color: #ffffff; }\n"},
         {}},
        {"no toolbar element: the default gradient",
         kWhiteLogin + "</login>",
         {".PcClient--Ui--HomeScreenMenuBar { background-color: qlineargradient(x1: 0, y1: 0, "
          "x2: 0, y2: 1, stop: 0 #7c8995, stop: 1 #5c6571); color: #ffffff; }\n"},
         {}},
        {"no sign-in colour: font size only, options in the login colour",
         kWhiteLogin + "</login>",
         {"PcClient--Ui--LoginWidget QLabel#signIn { font-size: 16px; }\n",
          "PcClient--Ui--LoginOptionButton { background-color: transparent; border: none; "
          "font-weight: normal; font-size: 16px; color: #ffffff; padding: 12px; text-align: "
          "left; }\n"},
         {}},
        {"sign-in colour",
         kWhiteLogin + "<signInButton><style>" + solid("foreground", "00ff00") +
             "</style></signInButton></login>",
         {"QLabel#signIn { font-size: 16px; color: #00ff00; }",
          "font-size: 16px; color: #00ff00; padding: 12px;"},
         {}},
        {"back button without background: no rule",
         kWhiteLogin + "<backButton><style>" + solid("foreground", "111111") +
             solid("border", "222222") + "</style></backButton></login>",
         {},
         {"backButton"}},
        {"back button and error message",
         kWhiteLogin + "<backButton><style>" + solid("background", "010203") +
             solid("foreground", "111111") + solid("border", "222222") +
             "</style></backButton><errorMessage><style>" + solid("foreground", "ff0000") +
             "</style></errorMessage></login>",
         {"QPushButton#backButton { background-color: #010203; border: none; border-top: 1px "
          "solid #222222; font-weight: normal; font-size: 16px; color: #111111; padding: 16px; "
          "}\n",
          "QLabel#failureLabel { font-size: 12px; padding-left: 24px; padding-right: 24px; "
          "color: #ff0000; }\n"},
         {}},
        {"login colours unset: their rules left out, the rest still written",
         "",
         {"QLabel#signIn { font-size: 16px; }", ".PcClient--Ui--HomeScreenMenuBar {"},
         {".PcClient--Ui--LoginWidget {", "QFrame", "QLineEdit", "LoginOptionButton"}},
    };
    for (const Case& c : cases) {
        const std::string qss = qssFor(c.appearance);
        for (const std::string& text : c.present)
            EXPECT_NE(std::string::npos, qss.find(text)) << c.title << ": " << text << "\n" << qss;
        for (const std::string& text : c.absent)
            EXPECT_EQ(std::string::npos, qss.find(text)) << c.title << ": " << text << "\n" << qss;
    }
}

TEST(BrandStyleColours, Writers)
{
    struct Case
    {
        Colour colour;
        const char* written;
        const char* alpha; // with alpha 63, for solid colours
    };
    const Case cases[] = {
        {{{0, 0, 0xffffff}}, "#ffffff", "rgba(255,255,255,63)"},
        {{{0, 0, 0x000a0b}}, "#000a0b", "rgba(0,10,11,63)"},
        {{{0, 0, 0x12345678}}, "#345678", "rgba(52,86,120,63)"},
        {{{0, 0, 0x7c8995}, {0, 1, 0x5c6571}},
         "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #7c8995, stop: 1 #5c6571)",
         nullptr},
        {{{0.25f, 0.5f, 0x1}, {1, 0, 0x2}, {0.125f, 1, 0x3}},
         "qlineargradient(x1: 0.25, y1: 0.5, x2: 1, y2: 0, x3: 0.125, y3: 1, stop: 0 #000001, "
         "stop: 1 #000002, stop: 2 #000003)",
         nullptr},
    };
    for (const Case& c : cases) {
        QString out = "x";
        PcClient::Ui::writeColour(out, c.colour);
        EXPECT_EQ(std::string("x") + c.written, out.toStdString());
        if (c.alpha) {
            QString alpha;
            PcClient::Ui::writeColourAlpha(alpha, c.colour, 63);
            EXPECT_EQ(c.alpha, alpha.toStdString());
        }
    }
}

TEST(BrandStylePictures, RecolourKeepsAlpha)
{
    startuptest::ensureApplication();
    QImage source(3, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, 0x00000000u); // fully transparent
    source.setPixel(1, 0, 0x80ff0000u); // half transparent red
    source.setPixel(2, 0, 0xff00ff00u); // opaque green
    const QImage out = PcClient::Ui::recolourPixmap(QPixmap::fromImage(source), 0x123456);
    ASSERT_EQ(QImage::Format_ARGB32, out.format());
    EXPECT_EQ(0x00u, qAlpha(out.pixel(0, 0)));
    EXPECT_EQ(0x80123456u, out.pixel(1, 0));
    EXPECT_EQ(0xff123456u, out.pixel(2, 0));

    QIcon icon(QPixmap::fromImage(source));
    const QImage fromIcon = PcClient::Ui::recolourIcon(icon, QSize(3, 1), 0xabcdef);
    EXPECT_EQ(0xffabcdefu, fromIcon.pixel(2, 0));
}

TEST(BrandStyleMetrics, ApplicationStyle)
{
    startuptest::ensureApplication();
    PcClient::Ui::PcClientStyle style;
    EXPECT_EQ(20, style.pixelMetric(QStyle::PM_SmallIconSize));
    EXPECT_EQ(QSize(80, 31),
              style.sizeFromContents(QStyle::CT_MenuItem, nullptr, QSize(40, 21), nullptr));
    QStyleOptionFocusRect option;
    option.rect = QRect(0, 0, 16, 16);
    QImage canvas(16, 16, QImage::Format_ARGB32);
    canvas.fill(0u);
    QPainter painter(&canvas);
    style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
    style.drawPrimitive(QStyle::PE_FrameDefaultButton, &option, &painter);
    painter.end();
    QImage empty(16, 16, QImage::Format_ARGB32);
    empty.fill(0u);
    EXPECT_EQ(empty, canvas) << "no focus frame is drawn";
}
