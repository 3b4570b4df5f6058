// The call's side bar (control centre) and the drop-down menu base that its menus and others of
// the user interface share. The side bar is provided by the in-call user interface; until it
// lands the program links a stand-in (clients/pc/stand_ins/).
#pragma once

#include "clients/pc/models/models_facade.h"

#include <QMenu>
#include <QWidget>

namespace PcClient {
namespace Ui {

// A QMenu that opens slightly below where it is placed (8 pixels), so it hangs under its
// button rather than covering its edge.
class SlightlyDroopyMenu : public QMenu
{
    Q_OBJECT
public:
    explicit SlightlyDroopyMenu(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

// The main window's side bar: participants, message board, connect device, user menu and
// control centre pages.
class SidebarWidget : public QWidget
{
    Q_OBJECT
public:
    SidebarWidget(bool inCall, QWidget* parent);

    bool wasOpened();
    void setIsOpened(bool opened);
    int getNumParticipants();
    bool showingMessageBoard();

public Q_SLOTS:
    void participantsButtonPressed(bool checked);
    void messageBoardButtonPressed(bool checked);
    void connectDeviceButtonPressed(bool checked);
    void userMenuButtonPressed(bool checked);
    void controlCentreButtonPressed(bool checked);

Q_SIGNALS:
    void participantsNumberChanged(int count);
    void connectDeviceOptionPressed(Models::CallParameters parameters);
    // True while there is a device to connect.
    void connectDeviceAnyOptionsAvailable(bool available);

private:
    bool m_opened;
};

} // namespace Ui
} // namespace PcClient
