#pragma once
// The "Date&Time" dialog: the computer's clock above the monitor's, repainted every second,
// and a button that asks whoever opened it to set the monitor's clock to the computer's.
// The main frame keeps one instance and hands it each clock reading with SetDeviceTime.
#include <QString>
#include <functional>
#include <memory>

#include "device/control_records.h"
#include "platform/timers.h"
#include "settings/closable_dlg.h"

class IPrompt;
class IWallClock;
struct CLocalTime;

constexpr int IDC_DT_SET_CLOCK = 1002;
constexpr UINT DT_REFRESH_TIMER = 1; // the dialog's own 1000 ms repaint timer

// The two painted lines for the computer's time pc and the monitor's reading. A monitor
// second less than 2 away from the computer's within the same minute is taken as the
// computer's, so small differences do not show; that correction is kept in monitor.
struct CClockLines {
    QString pc;
    QString monitor;
};
CClockLines FormatClockLines(const CLocalTime& pc, DeviceClock& monitor);
// The monitor line for a record that held no valid date and time.
constexpr const char* kClockUnreadableLine = "NX-7B:clock unreadable";

class CDateTimeDlg : public CClosableDlg {
public:
    using SetClockCallback = std::function<void()>;
    // Makes the refresh timer; the default makes Qt timers, tests hand in manual ones.
    using TimerFactory = std::function<std::unique_ptr<ITimerService>(TimerHandler)>;

    // onSetClock runs when "Set NX-7B clock to PC clock" is pressed; the opener sets the
    // monitor's clock, reads it back and calls SetDeviceTime.
    CDateTimeDlg(IPrompt& prompt, const IWallClock& clock, SetClockCallback onSetClock,
                 QWidget* parent = nullptr, TimerFactory makeTimers = {});
    ~CDateTimeDlg() override;

    // A reading of the monitor's clock. Until the first, the monitor line shows zeros; a
    // read that fails hands nothing, so the last reading stays.
    void SetDeviceTime(const DeviceClock& clock);
    // The monitor answered with a record that holds no valid date and time: the line says
    // so rather than showing a date nobody set.
    void SetDeviceTimeUnreadable();
    const DeviceClock& DeviceTime() const { return m_device; }
    bool DeviceTimeUnreadable() const { return m_eReading == EReading::Unreadable; }

    // Runs the dialog through the prompt service, repainting every second. IDOK or
    // IDCANCEL; 0 at once, showing nothing, while a run is in progress.
    int RunModal();

    // The lines as the next paint draws them (applying the small-difference rule).
    CClockLines CurrentLines();

private:
    class CClockFace;

    const IWallClock& m_clock;
    SetClockCallback m_onSetClock;
    std::unique_ptr<ITimerService> m_pTimers;
    enum class EReading { None, Read, Unreadable };
    EReading m_eReading = EReading::None;
    DeviceClock m_device{0, 0, 0, 0, 0, 0, 0};
    CClockFace* m_pFace;
};
