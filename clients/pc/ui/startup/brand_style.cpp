#include "clients/pc/ui/startup/brand_style.h"

#include "client_core/branding/brand_config_reader.h"

#include <QByteArray>
#include <QFile>
#include <QResource>

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace PcClient {
namespace Ui {

using ClientCore::Branding::Colour;
using ClientCore::Branding::ObjectStyle;

ClientCore::Branding::BrandingData brandingOptions;

namespace {

// The branding document as read (uncompressed), made once and kept for the process.
QByteArray g_brandConfigUncompressed;

QString hexColour(uint32_t rgb)
{
    return QString::asprintf("%06x", unsigned(rgb & 0xffffff));
}

bool isSet(const Colour& colour)
{
    return !colour.empty();
}

// A rule that needs an unset colour is left out; the brand is still usable without it.
bool styleRuleUsable(const char* rule, std::initializer_list<const Colour*> colours)
{
    for (const Colour* colour : colours) {
        if (!isSet(*colour)) {
            printf("Brand style: %s left out, a colour it needs is not set\n", rule);
            return false;
        }
    }
    return true;
}

} // namespace

ClientCore::Branding::BrandingData initBranding()
{
    QResource resource(":/brand/config.xml");
    if (resource.isValid()) {
        // Read through QFile, which undoes whichever compression the resource compiler chose;
        // made once and kept for the process.
        if (g_brandConfigUncompressed.isEmpty()) {
            QFile file(":/brand/config.xml");
            if (file.open(QIODevice::ReadOnly))
                g_brandConfigUncompressed = file.readAll();
        }
        const char* brandConfigData = g_brandConfigUncompressed.constData();
        const unsigned long brandConfigDataSize =
            static_cast<unsigned long>(g_brandConfigUncompressed.size());
        // The brand is part of the build: one that does not parse is a broken build.
        if (!ClientCore::Branding::loadBrandingData(brandConfigData, brandConfigDataSize,
                                                    &brandingOptions)) {
            fprintf(stderr, "Assertion failed: ClientCore::Branding::loadBrandingData("
                            "brandConfigData, brandConfigDataSize, &brandingOptions)\n");
            abort();
        }
    }
    return brandingOptions;
}

void writeColour(QString& out, const Colour& colour)
{
    assert(!colour.empty());
    if (colour.size() == 1) {
        out += "#" + hexColour(colour[0].colour);
        return;
    }
    out += "qlineargradient(";
    for (size_t i = 0; i < colour.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += QString::asprintf("x%u: %g, y%u: %g", unsigned(i + 1), double(colour[i].x),
                                 unsigned(i + 1), double(colour[i].y));
    }
    for (size_t j = 0; j < colour.size(); ++j)
        out += ", " + QString::asprintf("stop: %u #", unsigned(j)) + hexColour(colour[j].colour);
    out += ")";
}

void writeColourAlpha(QString& out, const Colour& colour, unsigned char alpha)
{
    assert(colour.size() == 1);
    const uint32_t rgb = colour[0].colour;
    out += QString::asprintf("rgba(%u,%u,%u,%u)", (rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff,
                             unsigned(alpha));
}

void writeStyle(QString& out, const ObjectStyle& style)
{
    out += "{ background-color: ";
    writeColour(out, style.background);
    out += "; color: ";
    writeColour(out, style.foreground);
    out += "; }";
}

QString getBrandQss()
{
    const ObjectStyle& login = brandingOptions.login;
    const ObjectStyle& signIn = brandingOptions.signInButton;
    const ObjectStyle& back = brandingOptions.backButton;
    const ObjectStyle& error = brandingOptions.errorMessage;
    const ObjectStyle& toolbar = brandingOptions.toolbar;
    const Colour& optionColour = isSet(signIn.foreground) ? signIn.foreground : login.foreground;
    QString out;

    auto rule = [&out](const char* head, const Colour& colour, const char* tail) {
        out += head;
        writeColour(out, colour);
        out += tail;
    };

    if (styleRuleUsable("login widget", {&login.background, &login.foreground})) {
        out += ".PcClient--Ui--LoginWidget ";
        writeStyle(out, login);
        out += "\n";
    }
    if (styleRuleUsable("connect button", {&login.foreground}))
        rule(".PcClient--Ui--ConnectButton QLabel { color: ", login.foreground, "; }\n");
    if (isSet(signIn.foreground))
        rule("PcClient--Ui--LoginWidget QLabel#signIn { font-size: 16px; color: ",
             signIn.foreground, "; }\n");
    else
        out += "PcClient--Ui--LoginWidget QLabel#signIn { font-size: 16px; }\n";
    if (styleRuleUsable("login option button", {&optionColour}))
        rule("PcClient--Ui--LoginOptionButton { background-color: transparent; border: none; "
             "font-weight: normal; font-size: 16px; color: ",
             optionColour, "; padding: 12px; text-align: left; }\n");
    if (login.foreground.size() == 1) {
        out += "PcClient--Ui--LoginWidget QFrame { color: ";
        writeColourAlpha(out, login.foreground, 63);
        out += "; }\n";
    } else {
        printf("Brand style: login frame left out, the login foreground is not one solid "
               "colour\n");
    }
    if (styleRuleUsable("login texts", {&login.foreground})) {
        rule("PcClient--Ui--LoginWidget QLabel#titleLabel { font-weight: bold; font-size: 16px; "
             "color: ",
             login.foreground, "; padding: 16px; text-align: center; }\n");
        rule("PcClient--Ui--LoginWidget QLabel { font-size: 13px; color: ", login.foreground,
             "; }\n");
        rule("PcClient--Ui--LoginWidget QLineEdit { background-color: rgba(0,0,0,40); color: ",
             login.foreground,
             "; font-size: 15px; font-weight: normal; border: 1px solid rgba(0,0,0,30); "
             "border-radius: 4px; min-height: 32px; padding-left: 8px; }\n");
        rule("PcClient--Ui--LoginWidget QPushButton#identity { background-color: "
             "rgba(0,0,0,40); color: ",
             login.foreground,
             "; font-size: 15px; font-weight: normal; border: 1px solid rgba(0,0,0,30); "
             "border-radius: 4px; min-height: 32px; text-align: left; padding-left: 8px; }\n");
        rule("PcClient--Ui--LoginWidget QCheckBox { color: ", login.foreground,
             "; font-size: 13px; font-weight: normal; }\n");
        // The fields' and the sign-in button's edges in the text's colour, two thirds opaque:
        // they show against the brand's background as its text does.
        if (login.foreground.size() == 1) {
            out += "PcClient--Ui--LoginWidget QLineEdit, PcClient--Ui--LoginWidget "
                   "QPushButton#identity { border: 1px solid ";
            writeColourAlpha(out, login.foreground, 170);
            out += "; }\n";
            out += ".PcClient--Ui--ConnectButton { background-color: rgba(0,0,0,40); border: 1px "
                   "solid ";
            writeColourAlpha(out, login.foreground, 170);
            out += "; border-radius: 4px; }\n";
            out += ".PcClient--Ui--ConnectButton:hover { background-color: rgba(0,0,0,64); }\n";
            out += ".PcClient--Ui--ConnectButton:pressed { background-color: rgba(0,0,0,96); }\n";
        }
    }
    if (isSet(back.background) &&
        styleRuleUsable("back button", {&back.border, &back.foreground})) {
        rule("PcClient--Ui--LoginWidget QPushButton#backButton { background-color: ",
             back.background, "; border: none; border-top: 1px solid ");
        writeColour(out, back.border);
        rule("; font-weight: normal; font-size: 16px; color: ", back.foreground,
             "; padding: 16px; }\n");
    }
    if (isSet(error.foreground))
        rule("PcClient--Ui--LoginWidget QLabel#failureLabel { font-size: 12px; padding-left: "
             "24px; padding-right: 24px; color: ",
             error.foreground, "; }\n");
    if (styleRuleUsable("toolbar", {&toolbar.background, &toolbar.foreground})) {
        out += ".PcClient--Ui--HomeScreenMenuBar ";
        writeStyle(out, toolbar);
        out += "\n";
    }
    return out;
}

QImage recolourPixmap(const QPixmap& pixmap, unsigned rgb)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const uint32_t colour = rgb & 0xffffff;
    for (int y = 0; y < image.height(); ++y) {
        uint32_t* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = (line[x] & 0xff000000u) | colour;
    }
    return image;
}

QImage recolourIcon(const QIcon& icon, const QSize& size, unsigned rgb)
{
    return recolourPixmap(icon.pixmap(size, QIcon::Normal, QIcon::Off), rgb);
}

} // namespace Ui
} // namespace PcClient
