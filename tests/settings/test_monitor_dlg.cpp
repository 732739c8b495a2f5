/*
 * Checks the monitor settings dialog together with the colour table behind it and
 * CPreference::EditMonitorSettings, which opens it and stores the outcome. The steps for the
 * dialog are given to WhenModal before the blocking call. On OK the call gives 1, and a second
 * CPreference built on the same in-memory profile can read the choices; on Cancel it gives 0 and
 * the profile is not written. The preview is judged by rendering it to an image and sampling
 * pixels.
 */
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "../support/dialog_test.h"
#include "platform/profile.h"
#include "settings/color_table.h"
#include "settings/monitor_dlg.h"
#include "settings/preference.h"

namespace {

const std::string kSection = "TenvraKE_1";

// A COLORREF keeps red in its lowest byte, the reverse of the usual RGB notation: 0xFF0000 is pure
// blue, and 0x336699 has red 0x99, green 0x66 and blue 0x33.
QColor Q(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The group box is rendered into an image whose pixels are then addressed with PreviewArea()
// coordinates, which needs a device pixel ratio of 1.
QImage Grab(QDialog& d) {
    return Ctl<QGroupBox>(d, IDC_MON_TRACE_IMAGE)->grab().toImage();
}

// Whether the row y (or a row next to it, for a 2-pixel pen) holds colour c in the middle.
bool LineHas(const QImage& img, int x, int y, COLORREF c) {
    // A two-pixel pen cannot be centred on one row, so the neighbours on both sides count too. The
    // price is that a line one row off its place still passes.
    for (int dy = -1; dy <= 1; ++dy) {
        if (img.pixelColor(x, y + dy) == Q(c)) {
            return true;
        }
    }
    return false;
}

class MonitorDlgTest : public ::testing::Test {
protected:
    // The profile must stay declared before m_pref: members are built in this order, and
    // CPreference loads from the profile in its constructor. Each test gets a fresh fixture, so it
    // starts from an empty profile and the defaults.
    CMemoryProfile m_profile;
    CPreference m_pref{m_profile, "/tmp/"};
    CExecPrompt m_prompt;
};

} // namespace

// Valid indexes are 0 to 17. The cases take both neighbours of that range, -1 and 18, and a far
// value, and expect entry 0, blue, for each, so a bad stored number still yields a colour.
TEST(ColorTable, EighteenEntriesAndOutOfRangeGivesEntryZero) {
    struct Case {
        int index;
        COLORREF color;
    } cases[] = {{0, 0xFF0000}, {1, 0xF0CAA6}, {5, 0xA4A0A0}, {6, 0x808080},
                 {8, 0x00FF00}, {9, 0x008000}, {11, 0x000080}, {17, 0x00FFFF},
                 {-1, 0xFF0000}, {18, 0xFF0000}, {1000, 0xFF0000}};
    for (const Case& c : cases) {
        EXPECT_EQ(ColorFromIndex(c.index), c.color) << c.index;
    }
    EXPECT_STREQ(kColorTable[11].name, "Maron");
}

TEST_F(MonitorDlgTest, DefaultResetsEveryChoiceAndPaintsTheDefaultPreview) {
    // A changed store: filename type 2, black background, thick red press trace.
    m_pref.SetFilenameType(2);
    m_pref.SetBackColorNo(1);
    m_pref.SetBackColor(0x000000);
    m_pref.SetPressColorNo(14);
    m_pref.SetPressWidth(1);
    m_pref.SetTimerMode(1);
    m_pref.SetOutputFile(3);
    // The setters changed only the memory of m_pref. A second object on the same profile still
    // reads the default, so what is found in the profile after OK was put there by the dialog's
    // save.
    EXPECT_EQ(CPreference(m_profile, "/tmp/").GetFilenameType(), 1); // an empty profile: 1
    WhenModal([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Tenvra7BU: ID->5");
        EXPECT_EQ(Ctl<QComboBox>(d, IDC_MON_FILENAME_TYPE)->currentText(), "Free");
        EXPECT_TRUE(Ctl<QRadioButton>(d, IDC_MON_BACK_BLACK)->isChecked());
        // Default is not the same as an empty profile: it selects filename type 0, shown as
        // MMDDhhmm, while an empty profile gives type 1.
        Ctl<QPushButton>(d, IDC_MON_DEFAULT)->click();
        EXPECT_EQ(Ctl<QComboBox>(d, IDC_MON_FILENAME_TYPE)->currentText(), "MMDDhhmm");
        EXPECT_EQ(Ctl<QComboBox>(d, IDC_MON_CREATE_DATAFILE)->currentText(), "No Error");
        EXPECT_EQ(Ctl<QComboBox>(d, IDC_MON_PRESS_COLOR)->currentText(), "Gray");
        EXPECT_EQ(Ctl<QComboBox>(d, IDC_MON_PRESS_WIDTH)->currentText(), "1 dot");
        EXPECT_EQ(Ctl<QComboBox>(d, IDC_MON_OSC_COLOR)->currentText(), "Blue");
        EXPECT_EQ(Ctl<QComboBox>(d, IDC_MON_OSC_WIDTH)->currentText(), "2 dot");
        EXPECT_FALSE(Ctl<QCheckBox>(d, IDC_MON_TIMER_MODE)->isChecked());
        EXPECT_TRUE(Ctl<QRadioButton>(d, IDC_MON_BACK_WHITE)->isChecked());
        QImage img = Grab(d);
        QRect r = PreviewArea(*Ctl<QGroupBox>(d, IDC_MON_TRACE_IMAGE));
        // Two rows below the top edge is clear of both traces, so this pixel shows the background.
        EXPECT_EQ(img.pixelColor(r.center().x(), r.top() + 2), QColor(Qt::white));
        // QRect::bottom() is top + height - 1, hence the + 1. The press trace is expected at one
        // third of the height and the other at two thirds: with top 20 and height 90 that is rows
        // 50 and 80.
        int h = r.bottom() + 1 - r.top();
        EXPECT_TRUE(LineHas(img, r.center().x(), r.top() + h / 3, 0x808080));
        EXPECT_TRUE(LineHas(img, r.center().x(), r.top() + 2 * h / 3, 0xFF0000));
        Ctl<QPushButton>(d, IDOK)->click();
    });
    EXPECT_EQ(m_pref.EditMonitorSettings(m_prompt, 4), 1);
    // Reading through a new object proves that the values reached the profile and not just m_pref.
    CPreference reloaded(m_profile, "/tmp/");
    EXPECT_EQ(reloaded.GetFilenameType(), 0);
    EXPECT_EQ(reloaded.GetOutputFile(), 1);
    EXPECT_EQ(reloaded.GetBackColorNo(), 0);
    EXPECT_EQ(reloaded.GetBackColor(), 0xFFFFFFu);
    EXPECT_EQ(reloaded.GetPressColorNo(), 6);
    EXPECT_EQ(reloaded.GetPressColor(), 0x808080u);
    EXPECT_EQ(reloaded.GetPressWidth(), 0);
    EXPECT_EQ(reloaded.GetTimerMode(), 0);
}

TEST_F(MonitorDlgTest, ColorTableChoiceIsStoredAndShownAtTheNextOpening) {
    // The queued colour is the answer the prompt gives when the dialog opens its colour chooser,
    // so it must be in place before the dialog runs.
    m_prompt.QueueColor(0x336699u);
    WhenModal([](QDialog& d) {
        // click() emits clicked() as a user's press does; setChecked() would not.
        Ctl<QRadioButton>(d, IDC_MON_BACK_TABLE)->click();
        Ctl<QComboBox>(d, IDC_MON_PRESS_COLOR)->setCurrentIndex(8); // Green: bright
        Ctl<QComboBox>(d, IDC_MON_OSC_COLOR)->setCurrentIndex(9);   // Lime: dark
        Ctl<QCheckBox>(d, IDC_MON_TRACE)->setChecked(true);
        Ctl<QPushButton>(d, IDOK)->click();
    });
    EXPECT_EQ(m_pref.EditMonitorSettings(m_prompt, 0), 1);
    EXPECT_EQ(m_prompt.Asks().back().kind, CPromptAsk::Color);
    EXPECT_EQ(m_prompt.Asks().back().caption, "0"); // the chooser starts from black
    CPreference reloaded(m_profile, "/tmp/");
    EXPECT_EQ(reloaded.GetBackColorNo(), 2);
    EXPECT_EQ(reloaded.GetBackColor(), 0x336699u);
    EXPECT_EQ(reloaded.GetPressColor(), 0x00FF00u);
    EXPECT_EQ(reloaded.GetWaveColor(), 0x008000u);
    EXPECT_EQ(reloaded.GetTraceMode(), 1);
    // The fallback of -1 is no valid mode, so a key that was never written cannot pass for a
    // stored value.
    EXPECT_EQ(m_profile.GetInt(kSection, "traceMode", -1), 1);

    // The second dialog is opened from the reloaded object, so its preview shows what survived the
    // trip through the profile. Neither OK nor Cancel is pressed here, and the call is expected to
    // give 0, just as for Cancel.
    WhenModal([](QDialog& d) {
        EXPECT_TRUE(Ctl<QRadioButton>(d, IDC_MON_BACK_TABLE)->isChecked());
        QImage img = Grab(d);
        QRect r = PreviewArea(*Ctl<QGroupBox>(d, IDC_MON_TRACE_IMAGE));
        EXPECT_EQ(img.pixelColor(r.center().x(), r.top() + 2), Q(0x336699u));
        int h = r.bottom() + 1 - r.top();
        EXPECT_TRUE(LineHas(img, r.center().x(), r.top() + h / 3, 0x00FF00u));
        EXPECT_TRUE(LineHas(img, r.center().x(), r.top() + 2 * h / 3, 0x008000u));
    });
    EXPECT_EQ(reloaded.EditMonitorSettings(m_prompt, 0), 0);
}

TEST_F(MonitorDlgTest, CancelledColourChooserKeepsTheColourAndCancelChangesNothing) {
    // Counting writes catches even a save that stores the same values again, which comparing
    // values alone would miss.
    std::size_t writes = m_profile.WriteCount();
    WhenModal([](QDialog& d) {
        // No colour was queued, so the chooser counts as cancelled. The button stays checked, but
        // the background keeps its white.
        Ctl<QRadioButton>(d, IDC_MON_BACK_TABLE)->click(); // chooser cancelled
        EXPECT_TRUE(Ctl<QRadioButton>(d, IDC_MON_BACK_TABLE)->isChecked());
        QImage img = Grab(d);
        QRect r = PreviewArea(*Ctl<QGroupBox>(d, IDC_MON_TRACE_IMAGE));
        EXPECT_EQ(img.pixelColor(r.center().x(), r.top() + 2), QColor(Qt::white));
        Ctl<QComboBox>(d, IDC_MON_FILENAME_TYPE)->setCurrentIndex(2);
        Ctl<QCheckBox>(d, IDC_MON_TIMER_MODE)->setChecked(true);
        Ctl<QComboBox>(d, IDC_MON_PRESS_COLOR)->setCurrentIndex(14);
        Ctl<QPushButton>(d, IDCANCEL)->click();
    });
    EXPECT_EQ(m_pref.EditMonitorSettings(m_prompt, 0), 0);
    EXPECT_EQ(m_profile.WriteCount(), writes);
    EXPECT_EQ(m_pref.GetFilenameType(), 1);
    EXPECT_EQ(m_pref.GetTimerMode(), 0);
    EXPECT_EQ(m_pref.GetPressColor(), 0x808080u);
    EXPECT_EQ(m_pref.GetBackColorNo(), 0);
}

// Enter where the dialog opens is OK: it must never press "Default" and throw the user's
// settings away.
TEST_F(MonitorDlgTest, EnterAsItOpensKeepsTheSettings) {
    // Default would set colour 6, so 14 tells the two buttons apart: it survives only if Enter did
    // not trigger Default.
    m_pref.SetPressColorNo(14);
    WhenModal([](QDialog& d) {
        // If no control has the focus the key goes to the dialog itself. sendEvent() delivers at
        // once, so an event on the stack is fine, and a key the control ignores is passed up to
        // the dialog, which presses its default button.
        QWidget* focus = d.focusWidget() != nullptr ? d.focusWidget() : &d;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
    });
    EXPECT_EQ(m_pref.EditMonitorSettings(m_prompt, 0), 1);
    EXPECT_EQ(m_pref.GetPressColorNo(), 14);
}

TEST_F(MonitorDlgTest, ValuesNoEntryStandsForComeBackUnchanged) {
    // Members set by a caller outside every list: nothing shown, nothing invented.
    CMonitorDlg dlg(m_prompt, 0);
    dlg.m_filenameType = 7;
    dlg.m_backColorNo = 5;
    dlg.m_pressColorNo = 40;
    WhenModal([](QDialog& d) {
        // An index of -1 means no selection. OK must not copy that -1 back, or the 7 would be
        // lost.
        EXPECT_EQ(Ctl<QComboBox>(d, IDC_MON_FILENAME_TYPE)->currentIndex(), -1);
        EXPECT_FALSE(Ctl<QRadioButton>(d, IDC_MON_BACK_WHITE)->isChecked());
        Ctl<QPushButton>(d, IDOK)->click();
    });
    EXPECT_EQ(dlg.RunModal(), IDOK);
    EXPECT_EQ(dlg.m_filenameType, 7);
    EXPECT_EQ(dlg.m_backColorNo, 5);
    EXPECT_EQ(dlg.m_pressColorNo, 40);
    // The number stays 40, but asking for its colour goes through the table's fallback, so drawing
    // still gets a usable colour.
    EXPECT_EQ(dlg.GetPressColor(), 0xFF0000u); // entry 0 of the table
}
