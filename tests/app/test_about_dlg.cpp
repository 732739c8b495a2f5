// The About box's three lines.
#include <QLabel>
#include <cstdlib>
#include <gtest/gtest.h>

#include "app/about_dlg.h"

namespace {

QString ControlText(const CAboutDlg& dlg, int id) {
    auto* label = dlg.findChild<QLabel*>(QString::number(id));
    return label ? label->text() : QString("<no control %1>").arg(id);
}

TEST(AboutDlg, BeforeAnyMonitorShowsTheProgramVersionAndDashes) {
    CAboutDlg dlg("Tenvra7BU1, 0, 2, 0", "-----", nullptr, TENVRA_PROGRAM, 0x0409);
    EXPECT_EQ(dlg.windowTitle(), "About Tenvra7BU");
    EXPECT_EQ(ControlText(dlg, IDC_ABOUT_DEVICE_VERSION), "Device Version -----");
    EXPECT_EQ(ControlText(dlg, IDC_ABOUT_VERSION), "Software: Tenvra7BU1, 0, 2, 0");
    EXPECT_EQ(ControlText(dlg, IDC_ABOUT_LEGAL), "Copyright (C) 2026 Vantrel7B");
    EXPECT_EQ(ControlText(dlg, IDC_ABOUT_LICENCE),
              "Free software under the GNU General Public License, version 3 or later");
    if (const char* dir = std::getenv("TENVRA_SHOTS")) {
        dlg.adjustSize();
        dlg.grab().save(QString(dir) + "/about.png");
    }
}

TEST(AboutDlg, LegalLineFollowsTheBlockAndTheMonitorTextIsAppendedWhole) {
    CAboutDlg chosen("Tenvra7BU", "NX-7B 1.08", nullptr, FIXTURE_THREE_TRANSLATIONS, 0x0411);
    EXPECT_EQ(ControlText(chosen, IDC_ABOUT_DEVICE_VERSION), "Device Version NX-7B 1.08");
    EXPECT_EQ(ControlText(chosen, IDC_ABOUT_VERSION), "Software: Tenvra7BU");
    EXPECT_EQ(ControlText(chosen, IDC_ABOUT_LEGAL), "legal ja");

    CAboutDlg noLegal("Tenvra7BU2, 3, 4, 5", "-----", nullptr, FIXTURE_NO_LEGAL, 0x0409);
    EXPECT_EQ(ControlText(noLegal, IDC_ABOUT_LEGAL), "");
}

} // namespace
