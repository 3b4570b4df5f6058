// What the start-up chose for the whole UI and the screens read: the debug controls, the current
// language and the device's name, and the open video display windows (kept by the windows
// themselves). The start-up (PcClient::Ui::init) sets them; UI thread.
#pragma once

#include <QHash>
#include <QLocale>
#include <QString>

class QWidget;

namespace PcClient {
namespace Ui {

extern bool debugControlsEnabled;
// The open video display windows, kept by the windows themselves.
extern QHash<void*, QWidget*> videoDisplays;

QLocale getCurrentLanguage();
const QString& getDeviceString();
void setCurrentLanguage(const QLocale& language);
void setDeviceString(const QString& device);

} // namespace Ui
} // namespace PcClient
