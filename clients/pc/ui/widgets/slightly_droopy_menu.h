// The drop-down menu that the bars' buttons and the side bar's menus open.
#pragma once

#include <QMenu>

class QShowEvent;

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

} // namespace Ui
} // namespace PcClient
