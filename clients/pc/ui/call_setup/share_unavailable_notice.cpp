#include "clients/pc/ui/call_setup/share_unavailable_notice.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace PcClient {
namespace Ui {

ShareUnavailableNotice::ShareUnavailableNotice(QWidget* parent) : QFrame(parent)
{
    setObjectName("shareUnavailableNotice");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setAccessibleName(tr("lan_tcequip_share_screen_title"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("lan_tcequip_share_unavailable"), this);
    title->setObjectName("shareUnavailableTitle");
    layout->addWidget(title);
    m_detail = new QLabel(this);
    m_detail->setObjectName("shareUnavailableDetail");
    m_detail->setWordWrap(true);
    layout->addWidget(m_detail);
    auto* close = new QPushButton(tr("lan_button_close"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    hide();
    layout->addWidget(close, 0, Qt::AlignRight);
}

QString ShareUnavailableNotice::missingText(ClientCore::Os::SCREEN_SHARE_MISSING missing)
{
    switch (missing) {
    case ClientCore::Os::SCREEN_SHARE_MISSING_PORTAL:
        return tr("lan_tcequip_share_missing_portal");
    case ClientCore::Os::SCREEN_SHARE_MISSING_SCREENCAST:
        return tr("lan_tcequip_share_missing_screencast");
    case ClientCore::Os::SCREEN_SHARE_MISSING_PIPEWIRE:
        return tr("lan_tcequip_share_missing_pipewire");
    case ClientCore::Os::SCREEN_SHARE_MISSING_X_SCREEN:
        return tr("lan_tcequip_share_missing_x_screen");
    case ClientCore::Os::SCREEN_SHARE_MISSING_NOTHING:
        break;
    }
    return QString();
}

void ShareUnavailableNotice::showFor(ClientCore::Os::SCREEN_SHARE_MISSING missing)
{
    m_detail->setText(missingText(missing));
    m_detail->setVisible(!m_detail->text().isEmpty());
    if (QWidget* window = parentWidget()) {
        setMaximumWidth(std::max(200, window->width() - 40));
        adjustSize();
        move((window->width() - width()) / 2, 60);
    }
    show();
    raise();
}

} // namespace Ui
} // namespace PcClient
