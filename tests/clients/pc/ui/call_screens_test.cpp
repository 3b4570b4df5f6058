// The call screens' pieces the shell builds on: the drop-down menu base opens 8 pixels below
// where it is placed.
#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/control_centre.h"
#include "ui_test_support.h"

#include <QAction>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CallScreens, DroopyMenuOpensBelowItsPlace)
{
    uitest::initApplication();
    PcClient::Ui::SlightlyDroopyMenu menu;
    menu.addAction("Entry");
    menu.popup(QPoint(100, 100));
    EXPECT_EQ(QPoint(100, 108), menu.pos());
    menu.hide();
    QMenu plain;
    plain.addAction("Entry");
    plain.popup(QPoint(100, 100));
    EXPECT_EQ(QPoint(100, 100), plain.pos());
}

} // namespace
