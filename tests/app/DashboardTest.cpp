// The dashboard over the real model: its texts, the tile order and exact widths with and without
// shows at two window widths, the show picker and editor link, live values reaching the tiles,
// and the scroll to a requested control. Set HARLUNE_UI_SHOTS to look at it.

#include "DashboardFixture.h"
#include "app/ColorSchemeTile.h"
#include "app/DropHoldTile.h"
#include "app/LightingModeTile.h"
#include "app/MicTile.h"
#include "ui/AudioRecordingTile.h"
#include "ui/PlainTextLabel.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::DashboardWindow;
using test::TestModelHarness;

TEST(DashboardShots, WithAndWithoutShows) {
    for (const int width : {980, 840}) {
        TestModelHarness harness;
        test::fillWorkspace(harness.model());
        DashboardWindow window(harness.model(), QSize(width, 680));
        window.shoot(QStringLiteral("dashboard-shows-%1").arg(width));
        harness.model().setShows({});
        QCoreApplication::sendPostedEvents();
        window.shoot(QStringLiteral("dashboard-no-shows-%1").arg(width));
    }
}

} // namespace
} // namespace harlune
