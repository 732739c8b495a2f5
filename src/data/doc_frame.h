#pragma once
// What the document asks of the frame while it decodes the live stream. The frame forwards
// each report to the pane or status-bar field that shows it; tests record them.
#include <cstdint>
#include <string>

// One row of the history pane: a kept measurement.
struct CHistoryRecord {
    std::uint32_t number = 0; // the monitor's measurement number + 1
    int rate = 0;
    int sbp = 0; // mmHg
    int mbp = 0;
    int dbp = 0;
    std::string time; // the result's YYMMDDhhmmss stamp
};

class IDocFrame {
public:
    virtual ~IDocFrame() = default;
    // The live pulse rate changed, or was unchanged for more than the repeat limit.
    virtual void ReportPulseRate(std::int16_t rate) = 0;
    // The SENSE level (0..15) changed.
    virtual void ReportSense(int sense) = 0;
    // The running measurement's error code changed; the frame decides from the monitor's
    // state whether the error pane shows "Error !!" or "---".
    virtual void ReportError(int error) = 0;
    // A new recording started: restart the wave display from its left edge.
    virtual void ResetWave() = 0;
    // Have the information pane redraw.
    virtual void InvalidateInformation() = 0;
    // The history message (sent, not posted): append record with the result's error code.
    virtual void AddHistory(int error, const CHistoryRecord& record) = 0;
    // A text for the status bar's message pane.
    virtual void ShowStatusMessage(const std::string& text) = 0;
    // Timer Mode: seconds until the next scheduled recording, for the frame's countdown.
    virtual void SetNextRecordSeconds(int seconds) = 0;
};
