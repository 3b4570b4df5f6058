#include "clients/pc/ui/startup/ui_state.h"

namespace PcClient {
namespace Ui {

bool debugControlsEnabled = false;
QHash<void*, QWidget*> videoDisplays;

namespace {

QLocale g_currentLanguage;
QString g_deviceString;

} // namespace

QLocale getCurrentLanguage()
{
    return g_currentLanguage;
}

const QString& getDeviceString()
{
    return g_deviceString;
}

void setCurrentLanguage(const QLocale& language)
{
    g_currentLanguage = language;
}

void setDeviceString(const QString& device)
{
    g_deviceString = device;
}

} // namespace Ui
} // namespace PcClient
