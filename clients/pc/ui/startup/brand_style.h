// The brand's colours for the widgets: the branding document read from the brand resource file,
// the style sheet of the sign-in screen and the home-screen toolbar made from its colours, and
// icons recoloured to a brand colour.
//
// How to use:
// 1. initBranding() once, after the brand resource file is registered (ui_startup.h).
// 2. getBrandQss() gives the text appended to the common style sheet.
// 3. recolourPixmap / recolourIcon wherever an icon takes a brand colour.
// All functions run on the UI thread.
#pragma once

#include "client_core/branding/branding_data.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace PcClient {
namespace Ui {

// The desktop's copy of the brand, empty until initBranding.
extern ClientCore::Branding::BrandingData brandingOptions;

// Reads ":/brand/config.xml" into brandingOptions and returns a copy; a missing document leaves
// the options empty, a document that does not parse stops the program.
ClientCore::Branding::BrandingData initBranding();
// The branding style sheet. A colour a rule needs that the brand leaves unset drops that rule
// (with one logged line) instead of stopping the program.
QString getBrandQss();

// "#rrggbb" for one stop, a "qlineargradient(...)" for more; the colour must be set.
void writeColour(QString& out, const ClientCore::Branding::Colour& colour);
// "rgba(r,g,b,alpha)"; the colour must be solid (one stop).
void writeColourAlpha(QString& out, const ClientCore::Branding::Colour& colour,
                      unsigned char alpha);
// "{ background-color: ...; color: ...; }"; both colours must be set.
void writeStyle(QString& out, const ClientCore::Branding::ObjectStyle& style);

// The pixmap as ARGB32 with every pixel's colour replaced by rgb (0xRRGGBB), its alpha kept.
QImage recolourPixmap(const QPixmap& pixmap, unsigned rgb);
QImage recolourIcon(const QIcon& icon, const QSize& size, unsigned rgb);

} // namespace Ui
} // namespace PcClient
