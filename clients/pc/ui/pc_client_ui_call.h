// The call view: the object that drives one call's screen. The in-call user interface provides
// the bodies; until it lands the program links a stand-in (clients/pc/stand_ins/).
#pragma once

#include <QObject>

#include <cstdint>

class QWidget;

namespace PcClient {
namespace Models {
class Call;
class MediaStream;
enum PARTICIPATION_MODE : int32_t; // call_bridges.h
} // namespace Models

namespace Ui {

class CallView : public QObject
{
    Q_OBJECT
public:
    CallView(PcClient::Models::Call* call, QWidget* parent);

    // Loads the call view's icons (once, at UI start).
    static void loadIcons();

    // The desktop call model the view shows.
    PcClient::Models::Call* call();
    // 0 none, 1 taking part without this computer's audio and video, 2 with them.
    Models::PARTICIPATION_MODE isInConference() const;
    bool isDoingVideo();
    PcClient::Models::MediaStream* getVideoStream();
    void joinConference(Models::PARTICIPATION_MODE mode);
    void chooseStreamsAutomatically();
    // Stops this computer taking part, then leaves the call with the flag.
    void leave(bool flag);
    // A layout picker connected to the view, owned by the caller through the parent.
    QWidget* createLayoutPicker(bool flag, QWidget* parent);

Q_SIGNALS:
    void callLeaveDialogOptionClicked();
    void videoAvailable(bool available);
    void leaveOptionsChanged();
    void audioBlockStatusChanged(bool blocked);
    void videoBlockStatusChanged(bool blocked);
    void localParticipationChanged(Models::PARTICIPATION_MODE participating, bool video,
                                   bool audio);
    void showSessionFailedDialog();

private:
    PcClient::Models::Call* m_call;
    Models::PARTICIPATION_MODE m_mode;
};

} // namespace Ui
} // namespace PcClient
