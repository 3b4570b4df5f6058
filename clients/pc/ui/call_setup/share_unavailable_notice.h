// The notice that nothing can be shared: shown when a screen share could not start, or ended
// before it gave a picture, with what this desktop is missing (its portal, the portal's screen
// casts, the PipeWire stream of a cast, an X screen that can be read). A panel inside the main
// window, over its top (not a window of its own, which a desktop may place anywhere), shown
// again in place for each failure; closing it changes nothing else.
#pragma once

#include "client_core/os/os.h"

#include <QFrame>
#include <QString>

class QLabel;

namespace PcClient {
namespace Ui {

class ShareUnavailableNotice : public QFrame
{
    Q_OBJECT

public:
    explicit ShareUnavailableNotice(QWidget* parent);

    // Shows the notice, saying what is missing, over the top of its parent.
    void showFor(ClientCore::Os::SCREEN_SHARE_MISSING missing);
    static QString missingText(ClientCore::Os::SCREEN_SHARE_MISSING missing);

    QLabel* detail() const { return m_detail; }

private:
    QLabel* m_detail;
};

} // namespace Ui
} // namespace PcClient
