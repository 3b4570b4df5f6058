// The call quality messages and the bars that show them. Provided by the in-call user
// interface; until it lands the program links a stand-in (clients/pc/stand_ins/).
#pragma once

#include <QWidget>

namespace PcClient {
namespace Ui {

class QualityMessagesLists : public QWidget
{
    Q_OBJECT
public:
    explicit QualityMessagesLists(QWidget* parent);

    bool hasMessage();
    void setConnectionLost(bool lost);

public Q_SLOTS:
    void setAudioBlocked(bool blocked);
    void setVideoBlocked(bool blocked);
};

class QualityBar : public QWidget
{
    Q_OBJECT
public:
    QualityBar(bool inCall, QualityMessagesLists* lists, QWidget* parent);

Q_SIGNALS:
    void messageStatusChanged(bool showing);
    void signalDisplayBroken(bool broken);
};

} // namespace Ui
} // namespace PcClient
