#include "clients/pc/ui/home/home_internal.h"

#include <QFrame>

namespace PcClient {
namespace Ui {

QFrame* makeHomePaneLine(QWidget* parent)
{
    QFrame* line = new QFrame(parent);
    line->setObjectName("line");
    line->setFrameShape(QFrame::HLine);
    return line;
}

} // namespace Ui
} // namespace PcClient
