#pragma once
// What the panes ask of the main window, as three narrow interfaces the frame implements.
// The panes never see the frame class itself.
#include <QPoint>
#include <Qt>

#include "platform/types.h"

// The keys of every pane become commands of the main window (posted, handled later).
class IPaneCommands {
public:
    virtual ~IPaneCommands() = default;
    virtual void PostCommand(UINT commandId) = 0;
};

// Mouse moves over a pane, in the main window's client coordinates.
class IPaneMouse {
public:
    virtual ~IPaneMouse() = default;
    virtual void ForwardMouseMove(QPoint framePos, Qt::MouseButtons buttons,
                                  Qt::KeyboardModifiers modifiers) = 0;
};

// The monitor's state as the information pane needs it when it paints: the state the last
// poll read (a paint never waits for the monitor), -1 when no monitor is open, 0 when the
// monitor did not answer that poll.
class IDeviceStateSource {
public:
    virtual ~IDeviceStateSource() = default;
    virtual int QueryDeviceState() = 0;
};
