/*
 * Works the real controls of CMenuDlg and checks how the menu words and the heater set point
 * travel into the dialog and back out. Each test hands reported settings, a device status and a
 * zero-based device number to a dialog, and RunMenu operates the controls while it is modal.
 * Results are then read from the dialog object, not from the controls. A value the user leaves
 * alone comes back as reported even where no control can show it, except that a set point shown as
 * OFF comes back as HEATER_OFF.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <functional>
#include <gtest/gtest.h>

#include "../support/dialog_test.h"
#include "settings/menu_dlg.h"

namespace {

// The block the store starts with, and the monitor's own words 8 and 10.
MenuSettings Reported() {
    MenuSettings m;
    // Words 8 and 10 hold 2 and 77, where the defaults expected in test_preference.cpp are 0, so a
    // dialog that rebuilt the block from defaults would be caught.
    const std::int16_t words[MENU_WORDS] = {8, 2, 3, 1, 1, 1, 1, 1, 2, 1, 77, 0};
    std::copy(std::begin(words), std::end(words), m.words);
    return m;
}

// The set point counts tenths of a degree, so 300 is shown as 30.0. Heaters are present unless a
// test asks otherwise, because an absent one disables the slider.
DeviceStatus Heater(std::int16_t setPoint, bool present = true) {
    DeviceStatus s;
    s.setPoint = setPoint;
    s.heaterPresent = present;
    return s;
}

// Runs the dialog on menu and status, lets act work it, then presses ok or Cancel.
int RunMenu(CMenuDlg& dlg, std::function<void(QDialog&)> act, bool ok = true) {
    // The steps are registered first because RunModal() blocks until the dialog closes, and it is
    // the click at the end of the callback that closes it.
    WhenModal([act, ok](QDialog& d) {
        act(d);
        Ctl<QPushButton>(d, ok ? IDOK : IDCANCEL)->click();
    });
    return dlg.RunModal();
}

} // namespace

// The slider sits one above the word and the label is (word + 10) * 10. Word 8 therefore gives
// position 9 and 180, and the last position, 26, gives word 25 and 350.
TEST(MenuDlg, PressSliderFollowsTheWordAndGivesItBack) {
    CExecPrompt prompt;
    CMenuDlg dlg(prompt, Reported(), Heater(300), 0);
    ASSERT_EQ(RunMenu(dlg,
                  [](QDialog& d) {
                      // The title counts devices from one, so device number 0 is shown as ID 1.
                      EXPECT_EQ(d.windowTitle(), "Tenvra7BU: ID->1");
                      auto* press = Ctl<QSlider>(d, IDC_MENU_PRESS);
                      EXPECT_EQ(press->value(), 9);
                      EXPECT_EQ(Ctl<QLabel>(d, IDC_MENU_PRESS_LABEL)->text(), "180");
                      press->setValue(press->maximum());
                      EXPECT_EQ(Ctl<QLabel>(d, IDC_MENU_PRESS_LABEL)->text(), "350");
                  }),
              IDOK);
    MenuSettings r = dlg.GetResultSettings();
    EXPECT_EQ(r.words[MENU_PRESS], 25);
    // Words without a control come back as reported; the others as shown.
    MenuSettings expected = Reported();
    expected.words[MENU_PRESS] = 25;
    for (int w = 0; w < MENU_WORDS; ++w) {
        EXPECT_EQ(r.words[w], expected.words[w]) << "word " << w;
    }
}

// Position 2 is 30.0 and each further position adds half a degree, so 312 lands on 2 + 12 / 5 = 4.
// Set points below 300 sit at 0 and come back as HEATER_OFF. 450 is held at the last position, 22,
// yet is still labelled and handed back as 450: until the slider moves, label and result follow
// the reported value and not the position.
TEST(MenuDlg, TempSliderPlacesReportedSetPointsAndKeepsThemUntilMoved) {
    struct Case {
        std::int16_t reported;
        int position;
        const char* label;
        std::int16_t handedBack;
    } cases[] = {{300, 2, "30.0", 300}, {299, 0, "OFF", HEATER_OFF}, {400, 22, "40.0", 400},
                 {450, 22, "45.0", 450}, {312, 4, "31.2", 312},      {-1, 0, "OFF", HEATER_OFF},
                 {-32768, 0, "OFF", HEATER_OFF}};
    for (const Case& c : cases) {
        CExecPrompt prompt;
        CMenuDlg dlg(prompt, Reported(), Heater(c.reported), 0);
        // A dialog that does not end with OK stops the whole test, since its results would mean
        // nothing. A wrong value below only marks its case, and the loop goes on.
        ASSERT_EQ(RunMenu(dlg,
                      [&c](QDialog& d) {
                          EXPECT_TRUE(Ctl<QSlider>(d, IDC_MENU_TEMP)->isEnabled());
                          EXPECT_EQ(Ctl<QSlider>(d, IDC_MENU_TEMP)->value(), c.position);
                          EXPECT_EQ(Ctl<QLabel>(d, IDC_MENU_TEMP_LABEL)->text(), c.label);
                      }),
                  IDOK)
            << c.reported;
        EXPECT_EQ(dlg.GetSetPoint(), c.handedBack) << c.reported;
    }
}

// Once moved, the slider decides. From position 2 up the set point is 300 + (position - 2) * 5, so
// 3 gives 305 and 22 gives 400, while 0 and 1 both mean OFF.
TEST(MenuDlg, MovingTheTempSliderSetsTheSetPoint) {
    struct Case {
        int position;
        const char* label;
        std::int16_t setPoint;
    } cases[] = {{1, "OFF", HEATER_OFF}, {0, "OFF", HEATER_OFF}, {3, "30.5", 305},
                 {22, "40.0", 400}};
    for (const Case& c : cases) {
        CExecPrompt prompt;
        // A set point of 350 starts the slider at 2 + 50 / 5 = 12, which is none of the tested
        // positions. That matters because QSlider emits valueChanged() only when the value really
        // changes.
        CMenuDlg dlg(prompt, Reported(), Heater(350), 0);
        ASSERT_EQ(RunMenu(dlg,
                      [&c](QDialog& d) {
                          Ctl<QSlider>(d, IDC_MENU_TEMP)->setValue(c.position);
                          EXPECT_EQ(Ctl<QLabel>(d, IDC_MENU_TEMP_LABEL)->text(), c.label);
                      }),
                  IDOK);
        EXPECT_EQ(dlg.GetSetPoint(), c.setPoint) << c.position;
    }
}

// A disabled slider must not be read as OFF: the label stays empty and OK returns the 355 that
// came in, not HEATER_OFF.
TEST(MenuDlg, WithoutHeaterTheSliderIsDisabledAndTheReportedSetPointComesBack) {
    CExecPrompt prompt;
    CMenuDlg dlg(prompt, Reported(), Heater(355, false), 0);
    ASSERT_EQ(RunMenu(dlg,
                  [](QDialog& d) {
                      EXPECT_FALSE(Ctl<QSlider>(d, IDC_MENU_TEMP)->isEnabled());
                      EXPECT_EQ(Ctl<QLabel>(d, IDC_MENU_TEMP_LABEL)->text(), "");
                  }),
              IDOK);
    EXPECT_EQ(dlg.GetSetPoint(), 355);
}

// In both lists the index is the word itself: AUTO-S has 11 entries with OFF at 0, and SENSE has
// 8, from 0 to 7. Of the type buttons, RAT stands for 1 and OTHER for 2, and a check box gives 1
// or 0.
TEST(MenuDlg, ListsSwitchesAndTypeMapToTheirWords) {
    MenuSettings in = Reported();
    in.words[MENU_AUTO_S] = 0;
    CExecPrompt prompt;
    CMenuDlg dlg(prompt, in, Heater(300), 2);
    ASSERT_EQ(RunMenu(dlg,
                  [](QDialog& d) {
                      auto* autoS = Ctl<QComboBox>(d, IDC_MENU_AUTO_S);
                      EXPECT_EQ(autoS->currentText(), " OFF");
                      EXPECT_EQ(autoS->count(), 11);
                      EXPECT_EQ(autoS->itemText(10), " 10");
                      EXPECT_FALSE(autoS->isEditable());
                      auto* sense = Ctl<QComboBox>(d, IDC_MENU_SENSE);
                      EXPECT_EQ(sense->count(), 8);
                      EXPECT_EQ(sense->currentText(), "  2");
                      EXPECT_FALSE(Ctl<QCheckBox>(d, IDC_MENU_PRINT)->isEnabled());
                      EXPECT_FALSE(Ctl<QCheckBox>(d, IDC_MENU_USB)->isEnabled());
                      // isVisible() is true only while the dialog itself is shown, so visibility
                      // has to be checked inside the callback and not after RunMenu() returns.
                      EXPECT_TRUE(Ctl<QCheckBox>(d, IDC_MENU_USB)->isVisible());
                      EXPECT_FALSE(Ctl<QRadioButton>(d, IDC_MENU_SPEED_3)->isVisible());
                      EXPECT_TRUE(Ctl<QRadioButton>(d, IDC_MENU_RAT)->isChecked());
                      autoS->setCurrentIndex(10);
                      sense->setCurrentIndex(7);
                      Ctl<QCheckBox>(d, IDC_MENU_DBP)->setChecked(false);
                      Ctl<QCheckBox>(d, IDC_MENU_TIME)->setChecked(true);
                      Ctl<QRadioButton>(d, IDC_MENU_OTHER)->setChecked(true);
                  }),
              IDOK);
    const std::int16_t* w = dlg.GetResultSettings().words;
    EXPECT_EQ(w[MENU_AUTO_S], 10);
    EXPECT_EQ(w[MENU_SENSE], 7);
    EXPECT_EQ(w[MENU_DBP], 0);
    EXPECT_EQ(w[MENU_TIME], 1);
    EXPECT_EQ(w[MENU_TYPE], 2);
    // No control was worked for these two words, so the reported 2 and 77 have to pass through OK
    // untouched.
    EXPECT_EQ(w[MENU_SPEED], 2);
    EXPECT_EQ(w[MENU_SPARE], 77);
    EXPECT_EQ(dlg.windowTitle(), "Tenvra7BU: ID->3");
}

TEST(MenuDlg, OutOfRangeWordsShowTheNearestOrQuestionMarkAndComeBackUnchanged) {
    MenuSettings in = Reported();
    in.words[MENU_PRESS] = 40;  // beyond 350 mmHg
    in.words[MENU_SENSE] = 9;
    in.words[MENU_AUTO_S] = -3;
    in.words[MENU_TYPE] = 5;
    CExecPrompt prompt;
    CMenuDlg dlg(prompt, in, Heater(300), 0);
    ASSERT_EQ(RunMenu(dlg,
                  [](QDialog& d) {
                      // The slider stops at its last position, but the label is still worked out
                      // from the word: (40 + 10) * 10 = 500.
                      EXPECT_EQ(Ctl<QSlider>(d, IDC_MENU_PRESS)->value(), 26);
                      EXPECT_EQ(Ctl<QLabel>(d, IDC_MENU_PRESS_LABEL)->text(), "500");
                      EXPECT_EQ(Ctl<QComboBox>(d, IDC_MENU_SENSE)->currentText(), "?");
                      EXPECT_EQ(Ctl<QComboBox>(d, IDC_MENU_AUTO_S)->currentText(), "?");
                      // With type 5 no button is checked, so on OK there is no choice to read and
                      // the dialog has to fall back on the reported word.
                      EXPECT_FALSE(Ctl<QRadioButton>(d, IDC_MENU_MOUSE)->isChecked());
                      EXPECT_FALSE(Ctl<QRadioButton>(d, IDC_MENU_RAT)->isChecked());
                      EXPECT_FALSE(Ctl<QRadioButton>(d, IDC_MENU_OTHER)->isChecked());
                  }),
              IDOK);
    const std::int16_t* w = dlg.GetResultSettings().words;
    EXPECT_EQ(w[MENU_PRESS], 40);
    EXPECT_EQ(w[MENU_SENSE], 9);
    EXPECT_EQ(w[MENU_AUTO_S], -3);
    EXPECT_EQ(w[MENU_TYPE], 5);

    // Once the user picks, the pick counts.
    CMenuDlg picked(prompt, in, Heater(300), 0);
    ASSERT_EQ(RunMenu(picked,
                  [](QDialog& d) {
                      // Index 4 still gives word 4, so the question mark shown before does not
                      // shift the entries. Slider position 20 gives word 19.
                      Ctl<QComboBox>(d, IDC_MENU_SENSE)->setCurrentIndex(4);
                      Ctl<QSlider>(d, IDC_MENU_PRESS)->setValue(20);
                  }),
              IDOK);
    EXPECT_EQ(picked.GetResultSettings().words[MENU_SENSE], 4);
    EXPECT_EQ(picked.GetResultSettings().words[MENU_PRESS], 19);
}

// Position 1 would be word 0, so finding 8 afterwards shows that the moved slider did not reach
// the result.
TEST(MenuDlg, CancelHandsNothingBack) {
    CExecPrompt prompt;
    CMenuDlg dlg(prompt, Reported(), Heater(300), 0);
    EXPECT_EQ(RunMenu(
                  dlg, [](QDialog& d) { Ctl<QSlider>(d, IDC_MENU_PRESS)->setValue(1); }, false),
              IDCANCEL);
    EXPECT_EQ(dlg.GetResultSettings().words[MENU_PRESS], 8);
}
