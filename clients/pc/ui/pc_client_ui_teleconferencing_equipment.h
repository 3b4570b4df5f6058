// Where a call runs (this computer, a video system, a phone) and what this computer shares.
// Provided by the call set-up user interface; until it lands the program links stand-ins
// (clients/pc/stand_ins/).
#pragma once

#include "clients/pc/ui/pc_client_ui_toolbar.h"

namespace PcClient {
namespace Models {
struct CallParameters;
}

namespace Ui {

// Lists where a call can run for the user to choose. shareSourceChoice: the screen option
// offers sharing this computer's screen (true) or viewing a screen share (false).
class ConnectDeviceTopPanel : public MagicMenuWidget
{
    Q_OBJECT

public:
    ConnectDeviceTopPanel(bool shareSourceChoice, bool devicesListOnly, QWidget* parent);

Q_SIGNALS:
    void resourceChosen(const PcClient::Models::CallParameters& parameters);
};

// The list of where a call can run, as a panel's body or as the side bar's first page.
class ConnectDeviceBody : public QWidget
{
    Q_OBJECT

public:
    ConnectDeviceBody(bool shareSourceChoice, bool inSidebar, bool devicesListOnly,
                      QWidget* parent);

Q_SIGNALS:
    void resourceChosen(const PcClient::Models::CallParameters& parameters);
    void anyOptionsAvailable(bool available);
    void sizeChanged();
};

// The panel for choosing what to share: the share button's drop-down holds one.
class ShareApplicationTopPanel : public MagicMenuWidget
{
    Q_OBJECT

public:
    explicit ShareApplicationTopPanel(QWidget* parent);
};

} // namespace Ui
} // namespace PcClient
