#include "clients/pc/models/bridge_support.h"

#include "client_core/qt_ui/qt_ui.h"

#include <QCoreApplication>
#include <QThread>

namespace PcClient {
namespace Models {

int EVENT_TYPE_TITLE_CHANGED = 0;

void postModelEvent(QObject* bridge)
{
    ClientCore::QtUi::postEvent(new EventModelEvent(), bridge);
}

void moveToApplicationThread(QObject* bridge)
{
    bridge->moveToThread(QCoreApplication::instance()->thread());
}

} // namespace Models
} // namespace PcClient
