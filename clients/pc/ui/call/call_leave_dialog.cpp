#include "clients/pc/ui/call/call_leave_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

namespace PcClient {
namespace Ui {

AudioChooserButton::AudioChooserButton(QString title, QString description, QWidget* parent)
    : QPushButton(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    QLabel* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName("title");
    QLabel* descriptionLabel = new QLabel(description, this);
    descriptionLabel->setObjectName("description");
    layout->addWidget(titleLabel);
    layout->addWidget(descriptionLabel);
}

QSize AudioChooserButton::sizeHint() const
{
    return layout()->sizeHint();
}

CallLeaveDialog::CallLeaveDialog(unsigned int, bool showLeave, bool isMeetroom, bool showEnd,
                                 bool showDisconnect, QWidget* parent)
    : MagicMenuWidget(parent), m_leaveOption(nullptr), m_disconnectOption(nullptr),
      m_endOption(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    if (showLeave) {
        const QString description = showEnd      ? tr("lan_leave_call_options_owner_info")
                                    : isMeetroom ? tr("lan_leave_call_options_can_rejoin")
                                                 : tr("lan_leave_call_options_cant_rejoin");
        m_leaveOption =
            new AudioChooserButton(tr("lan_leave_call_options_leave"), description, nullptr);
        m_leaveOption->setObjectName("leaveButton");
        connect(m_leaveOption, &QAbstractButton::clicked, this,
                &CallLeaveDialog::leaveButtonPressed);
        layout->addWidget(m_leaveOption);
    }
    if (showDisconnect) {
        m_disconnectOption =
            new AudioChooserButton(tr("lan_leave_call_options_disconnect"),
                                   tr("lan_leave_call_options_disconnect_info_others"), nullptr);
        connect(m_disconnectOption, &QAbstractButton::clicked, this,
                &CallLeaveDialog::disconnectButtonPressed);
        layout->addWidget(m_disconnectOption);
    }
    if (showEnd) {
        m_endOption = new AudioChooserButton(tr("lan_leave_call_options_end"),
                                             tr("lan_leave_call_options_end_many"), nullptr);
        m_endOption->setObjectName("endButtonCall");
        connect(m_endOption, &QAbstractButton::clicked, this, &CallLeaveDialog::endButtonPressed);
        layout->addWidget(m_endOption);
    }
}

void CallLeaveDialog::leaveButtonPressed()
{
    Q_EMIT leavePressed();
    Q_EMIT callLeaveDialogOptionClicked();
    Q_EMIT trigger();
}

void CallLeaveDialog::endButtonPressed()
{
    Q_EMIT endPressed();
    Q_EMIT callLeaveDialogOptionClicked();
    Q_EMIT trigger();
}

void CallLeaveDialog::disconnectButtonPressed()
{
    Q_EMIT disconnectPressed();
    Q_EMIT trigger();
}

} // namespace Ui
} // namespace PcClient
