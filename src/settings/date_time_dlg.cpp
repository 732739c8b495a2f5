/*
 * Paints the computer's and the monitor's clocks as two text lines and repaints them each second
 * of a modal run. A timer tick, a new reading or the set button ends in an update of the clock
 * face. The face then calls CurrentLines, which reads the wall clock and formats both lines by the
 * state of the last reading. The setters and the paint share m_device and m_eReading, and painting
 * can alter m_device.
 */
#include "settings/date_time_dlg.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/prompt.h"
#include "platform/wall_clock.h"

namespace {

// Where the two lines stand, in pixels of the clock face.
constexpr int LINE_X = 20;
constexpr int LINE1_Y = 20;
constexpr int LINE2_Y = 40;

QFont ClockFont() {
    QFont f("Courier New");
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(16);
    f.setBold(true);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QString MonitorLine(const DeviceClock& c) {
    return QString::asprintf("%s:%4d/%02d/%02d %02d:%02d:%02d", "NX-7B", c.year, c.month, c.day,
                             c.hour, c.minute, c.second);
}

} // namespace

CClockLines FormatClockLines(const CLocalTime& pc, DeviceClock& monitor) {
    // With the computer at 12:30:15, a monitor second of 14 becomes 15. With the computer at
    // 12:31:00, a monitor time of 12:30:59 stays, as the minutes differ.
    if (std::abs(monitor.second - pc.second) < 2 && monitor.minute == pc.minute) {
        monitor.second = pc.second;
    }
    CClockLines lines;
    lines.pc = QString::asprintf("    PC:%d/%02d/%02d %02d:%02d:%02d", pc.year, pc.month, pc.day,
                                 pc.hour, pc.minute, pc.second);
    lines.monitor = MonitorLine(monitor);
    return lines;
}

// The painted part of the dialog: both clocks in the display font, line 1 at (20, 20) and
// line 2 at (20, 40) as their tops, in the button-face colour.
class CDateTimeDlg::CClockFace : public QWidget {
public:
    explicit CClockFace(CDateTimeDlg& dlg) : m_dlg(dlg), m_font(ClockFont()) {
        QFontMetrics fm(m_font);
        int lineHeight = fm.height();
        // Room for 26 digits fits the PC line: 7 characters of label and 19 of date and time.
        int width = fm.horizontalAdvance(QString(26, u'0'));
        // The second line must not touch the first at any font size.
        m_line2Y = std::max(LINE2_Y, LINE1_Y + lineHeight + 2);
        setMinimumSize(2 * LINE_X + width, m_line2Y + lineHeight + 8);
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        CClockLines lines = m_dlg.CurrentLines();
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.setFont(m_font);
        p.setPen(palette().color(QPalette::ButtonText));
        QFontMetrics fm(m_font);
        // drawText takes the baseline, so the ascent is added to make LINE1_Y the top of the text.
        p.drawText(LINE_X, LINE1_Y + fm.ascent(), lines.pc);
        p.drawText(LINE_X, m_line2Y + fm.ascent(), lines.monitor);
    }

private:
    CDateTimeDlg& m_dlg;
    QFont m_font;
    int m_line2Y;
};

CDateTimeDlg::CDateTimeDlg(IPrompt& prompt, const IWallClock& clock, SetClockCallback onSetClock,
                           QWidget* parent, TimerFactory makeTimers)
    : CClosableDlg(prompt, parent), m_clock(clock), m_onSetClock(std::move(onSetClock)) {
    setWindowTitle("Date&Time");
    // The handler reads m_pFace when it fires, not here, so it can be made before the face; it
    // must not fire until m_pFace is set below.
    TimerHandler repaint = [this](UINT) { m_pFace->update(); };
    m_pTimers = makeTimers ? makeTimers(repaint) : std::make_unique<CFrameTimers>(repaint);

    m_pFace = new CClockFace(*this);
    auto* set = new QPushButton("Set NX-7B clock to PC clock");
    set->setObjectName(QString::number(IDC_DT_SET_CLOCK));
    // Keeps Enter on OK even when this button has the focus.
    set->setAutoDefault(false);
    auto* ok = new QPushButton("OK");
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    connect(set, &QPushButton::clicked, this, [this] {
        if (m_onSetClock) {
            m_onSetClock();
        }
        m_pFace->update();
    });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(set);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 9);
    layout->addWidget(m_pFace, 1);
    auto* row = new QWidget;
    row->setLayout(buttons);
    buttons->setContentsMargins(9, 0, 9, 0);
    layout->addWidget(row);
}

CDateTimeDlg::~CDateTimeDlg() = default;

void CDateTimeDlg::SetDeviceTime(const DeviceClock& clock) {
    m_device = clock;
    m_eReading = EReading::Read;
    m_pFace->update();
}

// Leaves m_device alone, so DeviceTime still gives the last reading.
void CDateTimeDlg::SetDeviceTimeUnreadable() {
    m_eReading = EReading::Unreadable;
    m_pFace->update();
}

CClockLines CDateTimeDlg::CurrentLines() {
    if (m_eReading == EReading::Read) {
        return FormatClockLines(m_clock.LocalNow(), m_device);
    }
    // Without a reading the computer's second is never borrowed for the monitor's.
    DeviceClock unused = m_device;
    // FormatClockLines may change the reading it is given, so it gets a copy and m_device stays as
    // it was.
    CClockLines lines = FormatClockLines(m_clock.LocalNow(), unused);
    lines.monitor =
        m_eReading == EReading::Unreadable ? QString(kClockUnreadableLine) : MonitorLine(m_device);
    return lines;
}

int CDateTimeDlg::RunModal() {
    // Checked before the timer is touched: a refused second run would otherwise kill the timer of
    // the run on screen.
    if (IsRunning()) {
        return 0;
    }
    m_pTimers->SetTimer(DT_REFRESH_TIMER, 1000);
    int result = RunOnce();
    m_pTimers->KillTimer(DT_REFRESH_TIMER);
    return result;
}
