// The windows shown while the user presents a local source: the minibar, a small frameless bar
// at the top of the screen that names what is shared and hosts the minimised in-call buttons
// (collapsed to its caption until the pointer comes over it), and the tiny video window, a small
// always-on-top window that hosts the main window's video display meanwhile.
#pragma once

#include "clients/pc/ui/widgets/widgets.h"

#include <QWidget>

class QLabel;
class QTimer;

namespace PcClient {
namespace Ui {

class MinimisedMenuBar;
class VideoDisplayWindow;

class MiniBar : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    static const int COLLAPSED_HEIGHT = 30;
    static const int EXPANDED_HEIGHT = 79;
    // Below the screen's top edge, so that the bar shows whole.
    static const int TOP_GAP = 8;
    static const int COLLAPSE_DELAY_MS = 1800;

    MiniBar(int screen, QWidget* parent);

    // To the top of the screen's available area, centred horizontally.
    void centre();

    QLabel* caption() const { return m_caption; }
    MinimisedMenuBar* menuBar() const { return m_menuBar; }
    QTimer* collapseTimer() const { return m_timer; }

public Q_SLOTS:
    void sharePressed();
    void updateTitle();
    void updateCaption();
    void menuHidden();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void expand();

    int m_screen;
    QLabel* m_caption;
    MinimisedMenuBar* m_menuBar;
    QTimer* m_timer;
};

class TinyVideoWindow : public QWidget
{
    Q_OBJECT
public:
    // Takes the display into itself; the display must have another parent before destruction.
    explicit TinyVideoWindow(VideoDisplayWindow* display);
    ~TinyVideoWindow() override;

private:
    VideoDisplayWindow* m_display;
};

} // namespace Ui
} // namespace PcClient
