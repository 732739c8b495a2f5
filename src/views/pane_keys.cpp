#include "views/pane_keys.h"

#include "platform/ids.h"
#include "views/pane_host.h"

namespace {

struct CKeyRow {
    int virtualKey;
    UINT command;
};

// The same keys in every pane. 'B' and numeric-pad 2 reach the Animal command from the
// information and history panes too, so the key does the same wherever the focus is.
constexpr CKeyRow kKeys[] = {
    {13, ID_DEV_START}, {32, ID_DEV_SWEEP}, {83, ID_DEV_SWEEP},  {115, ID_DEV_SWEEP},
    {38, ID_DEV_UP},    {40, ID_DEV_DOWN},  {66, ID_DEV_ANIMAL}, {98, ID_DEV_ANIMAL},
    {77, ID_DEV_MENU},  {109, ID_DEV_MENU},
};

} // namespace

int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_B:
        return 66;
    case Qt::Key_M:
        return 77;
    case Qt::Key_S:
        return 83;
    case Qt::Key_F4:
        return 115;
    case Qt::Key_2:
        return keypad ? 98 : 0;
    case Qt::Key_Minus:
        return keypad ? 109 : 0;
    default:
        return 0;
    }
}

UINT PaneKeyCommand(int virtualKey) {
    for (const CKeyRow& row : kKeys) {
        if (row.virtualKey == virtualKey) {
            return row.command;
        }
    }
    return 0;
}

bool PostPaneKey(const QKeyEvent& event, IPaneCommands* commands) {
    const UINT command = PaneKeyCommand(VirtualKeyOf(event.key(), event.modifiers()));
    if (command == 0) {
        return false;
    }
    if (commands != nullptr) {
        commands->PostCommand(command);
    }
    return true;
}
