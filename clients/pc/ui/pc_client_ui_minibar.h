// The small bar and video window shown while presenting. Provided by the in-call user
// interface; until it lands the program links a stand-in (clients/pc/stand_ins/).
#pragma once

#include <QWidget>

namespace PcClient {
namespace Ui {

class VideoDisplayWindow;

class MiniBar : public QWidget
{
    Q_OBJECT
public:
    MiniBar(int screen, QWidget* parent);
};

class TinyVideoWindow : public QWidget
{
    Q_OBJECT
public:
    explicit TinyVideoWindow(VideoDisplayWindow* display);
};

} // namespace Ui
} // namespace PcClient
