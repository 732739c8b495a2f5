#pragma once
// The keys every pane turns into commands of the main window.
#include <QKeyEvent>

#include "platform/types.h"

#include <string>

// The virtual-key code of a Qt key press (13 Enter, 32 Space, 38/40 arrows, 66 'B', 77 'M',
// 83 'S', 98 numeric-pad 2, 109 numeric-pad minus, 115 F4), or 0 for a key the panes leave
// alone. A key held with Ctrl, Alt or Meta is a shortcut of the desktop's, never a pane key
// (Ctrl+S is not Sweep).
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);

// The command a virtual key posts, or 0 when the key is not one of the panes' keys.
UINT PaneKeyCommand(int virtualKey);

// The names of the keys that post command, in the table's order, for a tool tip and the
// user guide: "Space, S, F4"; "" when no key posts it.
std::string PaneKeyNames(UINT command);

// Posts the key's command through commands (when there is one); false when the key is not a
// pane key and the widget should handle it as usual.
class IPaneCommands;
bool PostPaneKey(const QKeyEvent& event, IPaneCommands* commands);
