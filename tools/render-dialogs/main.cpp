// tenvra-render-dialogs [--dark] OUTDIR [POINT_SIZE]: renders each dialog, filled with
// typical values, to OUTDIR/<name>.png as it shows on screen (offscreen, nothing is
// displayed). With POINT_SIZE the whole program font is that size, to see how the layouts
// grow; with --dark the dialogs are shown in the Fusion style with a dark palette.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/dark_palette.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "platform/wall_clock.h"
#include "settings/animal_dlg.h"
#include "settings/date_time_dlg.h"
#include "settings/dev_id_dlg.h"
#include "settings/menu_dlg.h"
#include "settings/open_monitor_dlg.h"
#include "settings/preference.h"
#include "timer/timer_mode_dlg.h"

namespace {

// Shows each dialog it is asked to run, takes its picture and cancels it.
class CRenderPrompt : public CScriptedPrompt {
public:
    explicit CRenderPrompt(QString folder) : m_folder(std::move(folder)) {}
    // before, when given, works the dialog's controls once it is shown.
    void Next(const QString& name, std::function<void(QDialog&)> before = {}) {
        // Both values stay set until the next call: leaving out before clears the earlier hook,
        // and a run without a new name would overwrite the last picture.
        m_name = name;
        m_before = std::move(before);
    }
    int Failures() const { return m_nFailures; }

    int RunModal(QDialog& dialog) override {
        dialog.show();
        // Layout and paint work queued by show() has to run before the hook or the grab sees the
        // dialog.
        QApplication::processEvents();
        if (m_before) {
            m_before(dialog);
            // The hook may have made text appear, which changes the size the layout wants, so the
            // dialog is fitted again before the grab.
            dialog.adjustSize();
            QApplication::processEvents();
        }
        QString path = m_folder + "/" + m_name + ".png";
        if (!dialog.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            // A picture that cannot be written is counted, not fatal: the remaining dialogs are
            // still rendered and main returns 1 at the end.
            ++m_nFailures;
        } else {
            std::printf("%s  %dx%d\n", qPrintable(path), dialog.width(), dialog.height());
        }
        PrintTabOrder(dialog);
        dialog.hide();
        return IDCANCEL;
    }

private:
    // The controls in the order Tab visits them, by id or text, so the order can be checked.
    static void PrintTabOrder(QDialog& dialog) {
        QString order;
        QWidget* w = &dialog;
        // The focus chain is a ring through the window's widgets, so the walk ends when it comes
        // round to the dialog again.
        while ((w = w->nextInFocusChain()) != &dialog) {
            // Labels and other widgets without the Tab bit in their focus policy are skipped, and
            // so are hidden and disabled ones, which Tab passes over.
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(&dialog) || !w->isEnabled()) {
                continue;
            }
            QString name = w->objectName();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                name = b->text();
            }
            order += (order.isEmpty() ? "" : " > ") + name;
        }
        std::printf("  tab: %s\n", qPrintable(order));
    }

    QString m_folder;
    QString m_name;
    std::function<void(QDialog&)> m_before;
    int m_nFailures = 0;
};

MenuSettings TypicalMenu() {
    MenuSettings m;
    const std::int16_t words[MENU_WORDS] = {8, 2, 3, 1, 1, 1, 1, 1, 0, 1, 0, 0};
    std::copy(std::begin(words), std::end(words), m.words);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the QApplication is constructed, so this must come first. A value
    // already in the environment is kept, which allows a run on a real display.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    // --dark counts only as the first argument. Shifting past it puts OUTDIR at argv[1] and
    // POINT_SIZE at argv[2] with or without the option.
    if (argc > 1 && std::string(argv[1]) == "--dark") {
        UseDarkFusion();
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: tenvra-render-dialogs [--dark] OUTDIR [POINT_SIZE]\n");
        return 2;
    }
    QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    if (argc > 2) {
        QFont font = QApplication::font();
        font.setPointSize(std::atoi(argv[2]));
        // Set before the first dialog is built, so that the layouts are computed with this font.
        QApplication::setFont(font);
    }

    CRenderPrompt prompt(folder);
    CMemoryProfile profile;
    CPreference pref(profile, QDir::homePath().toStdString() + "/");
    pref.SetIdNo("A0012");
    pref.SetStudyNo("ST-7");
    pref.SetWeight("312 g");
    pref.SetSexAge("M 10w");
    pref.SetComment("left tail, warmed 10 min");

    prompt.Next("monitor");
    pref.EditMonitorSettings(prompt, 0);

    DeviceStatus heater;
    heater.heaterPresent = true;
    heater.setPoint = 355;
    prompt.Next("menu");
    CMenuDlg(prompt, TypicalMenu(), heater, 0).RunModal();
    prompt.Next("menu-no-heater");
    CMenuDlg(prompt, TypicalMenu(), DeviceStatus{}, 4).RunModal();

    CAnimalDlg animal(prompt, pref);
    prompt.Next("animal-long");
    animal.RunModal("Ver 1.05", 0);
    prompt.Next("animal-short");
    animal.RunModal("Ver 1.01", 1);
    // Characters the monitor cannot hold typed into two fields: the notes under them.
    prompt.Next("animal-refused", [](QDialog& dialog) {
        for (int id : {IDC_ANIMAL_ANIMAL_NO, IDC_ANIMAL_COMMENT}) {
            auto* edit = dialog.findChild<QLineEdit*>(QString::number(id));
            edit->setFocus();
            // The animal number is emptied and so holds just what is typed, while the comment
            // keeps its text. end(false) then puts the cursor at the end without a selection, so
            // the key replaces nothing.
            if (id == IDC_ANIMAL_ANIMAL_NO) {
                edit->clear();
            }
            edit->end(false);
            // A key event takes the path of real typing, validators included, which setText would
            // bypass. The field reads the character from the event's text, so the key code can be
            // 0.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier,
                            id == IDC_ANIMAL_COMMENT ? "," : "x");
            QApplication::sendEvent(edit, &press);
        }
    });
    animal.RunModal("Ver 1.01", 1);

    // Set 95 s ahead of the device time below (10:15:42 against 10:14:07), so the dialog has two
    // different times to show.
    CManualClock clock(FromLocalTime(CLocalTime{2026, 3, 9, 10, 15, 42, 1}));
    CDateTimeDlg dateTime(prompt, clock, [] {});
    dateTime.SetDeviceTime(DeviceClock{2026, 3, 9, 10, 14, 7, 1});
    prompt.Next("date-time");
    dateTime.RunModal();
    dateTime.SetDeviceTimeUnreadable();
    prompt.Next("date-time-unreadable");
    dateTime.RunModal();

    CDevIdDlg devId(prompt);
    const std::int16_t ids[] = {1, 4};
    devId.SetDeviceList(ids, 2);
    prompt.Next("device-id");
    devId.RunModal();

    prompt.Next("open-monitor");
    COpenMonitorDlg(prompt, {1, 4, 11}).RunModal();

    CTimerSchedule schedule(clock, prompt);
    // Value-initialised, so entries beyond the five copied in stay zero.
    TimerList list{};
    const std::int32_t values[] = {600, 600, 1200, 5400, -1800};
    std::copy(std::begin(values), std::end(values), list.begin());
    schedule.SetList(list);
    prompt.Next("timer-mode");
    CTimerModeDlg(prompt, schedule).RunModal();

    return prompt.Failures() == 0 ? 0 : 1;
}
