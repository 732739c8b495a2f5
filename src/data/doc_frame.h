#pragma once
// What the document asks of the frame while it decodes the live stream. The frame forwards
// each report to the pane or status-bar field that shows it; tests record them.
#include <cstdint>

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
};
