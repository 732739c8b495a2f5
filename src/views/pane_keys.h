#pragma once
// The keys every pane turns into commands of the main window.
#include <QKeyEvent>

#include "platform/types.h"

// The virtual-key code of a Qt key press (13 Enter, 32 Space, 38/40 arrows, 66 'B', 77 'M',
// 83 'S', 98 numeric-pad 2, 109 numeric-pad minus, 115 F4), or 0 for a key the panes leave
// alone.
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);

// The command a virtual key posts, or 0 when the key is not one of the panes' keys.
UINT PaneKeyCommand(int virtualKey);

// Posts the key's command through commands (when there is one); false when the key is not a
// pane key and the widget should handle it as usual.
class IPaneCommands;
bool PostPaneKey(const QKeyEvent& event, IPaneCommands* commands);
