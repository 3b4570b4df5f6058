#include "client_core/qt_ui/qt_ui.h"

#include <QCoreApplication>
#include <QEvent>

namespace ClientCore {
namespace QtUi {

void postEvent(QEvent* event, QObject* receiver)
{
    QCoreApplication::postEvent(receiver, event, Qt::NormalEventPriority);
}

} // namespace QtUi
} // namespace ClientCore
