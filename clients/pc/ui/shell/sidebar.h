// The main window's side bar and its pages: connect device and user menu, and in a call the
// participants, message board and control centre.
//
// How the main window uses a side bar (UI thread):
// 1. SidebarWidget(inCall, window): the home side bar has the connect-device and user-menu pages;
//    the call side bar also the participants, message board and control centre pages when the
//    window's call view has a call.
// 2. Connect each toggle of the menu bar to the matching *ButtonPressed slot (which acts only on
//    checked true) and keep setIsOpened in step with the toggles.
#pragma once

#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QString>

class QStackedLayout;

namespace PcClient {
namespace Ui {

class CallMessageBoard;
class ParticipantsWidget;

// The pages of the side bar, by stack index.
enum SIDEBAR_PAGE {
    SIDEBAR_PAGE_CONNECT_DEVICE = 0,
    SIDEBAR_PAGE_USER_MENU = 1,
    SIDEBAR_PAGE_PARTICIPANTS = 2,
    SIDEBAR_PAGE_MESSAGE_BOARD = 3,
    SIDEBAR_PAGE_CONTROL_CENTRE = 4,
};

// The main window's side bar: connect device and user menu, and in a call the participants,
// message board and control centre pages.
class SidebarWidget : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    SidebarWidget(bool inCall, QWidget* parent);

    bool wasOpened() const;
    void setIsOpened(bool opened);
    int getNumParticipants() const;
    // Open and showing the message board page.
    bool showingMessageBoard() const;

    int currentPage() const;
    int pageCount() const;
    CallMessageBoard* messageBoard() const { return m_messageBoard; }

public Q_SLOTS:
    void participantsButtonPressed(bool checked);
    void messageBoardButtonPressed(bool checked);
    void connectDeviceButtonPressed(bool checked);
    void userMenuButtonPressed(bool checked);
    void controlCentreButtonPressed(bool checked);

Q_SIGNALS:
    void connectDeviceOptionPressed(Models::CallParameters parameters);
    // True while there is a device to connect.
    void connectDeviceAnyOptionsAvailable(bool available);
    void participantsNumberChanged(int count);
    void callParticipationAdded(QString jid, bool phone, bool audio, bool video, bool presentation);
    void callParticipationModified(QString jid, bool phone, bool audio, bool video,
                                   bool presentation);

private:
    void showPage(bool checked, SIDEBAR_PAGE page);

    bool m_opened;
    QStackedLayout* m_pages;
    ParticipantsWidget* m_participants = nullptr;
    CallMessageBoard* m_messageBoard = nullptr;
};

} // namespace Ui
} // namespace PcClient
