// A video display window. Provided by the in-call user interface; until it lands the program
// links a stand-in (clients/pc/stand_ins/).
#pragma once

#include <QWidget>

class TextWriter;

namespace PcClient {
namespace Models {
class MediaStream;
}

namespace Ui {

class CallView;

// With selfView set it shows the user's own camera picture.
class VideoDisplayWindow : public QWidget
{
    Q_OBJECT
public:
    VideoDisplayWindow(bool selfView, QWidget* parent);

    void showStream(PcClient::Models::MediaStream* stream, CallView* view);
    void showLobby(CallView* view);
    void showNothing();
    bool hasVideo();
    void setSelfVideoEnabled(bool enabled);
    void refreshSelfView();
    void resizeWithCropAndInset(int width, int height, int inset, int flags);
    void setSelfVideoButtonAutohideTime(int milliseconds);
    virtual void resizeEvent(unsigned width, unsigned height);
    static void setDisplayDebug(bool on);
    // The display's state for the diagnostics dump.
    void writeDebug(TextWriter* writer);

Q_SIGNALS:
    void displayBroken(bool broken);

private:
    bool m_selfView;
};

} // namespace Ui
} // namespace PcClient
