#include "views/pane_keys.h"

#include "platform/ids.h"
#include "views/pane_host.h"

namespace {

struct CKeyRow {
    int virtualKey;
    UINT command;
    const char* name; // as the user guide and the tool tips call the key
};

// The same keys in every pane. 'B' and numeric-pad 2 reach the Animal command from the
// information and history panes too, so the key does the same wherever the focus is.
constexpr CKeyRow kKeys[] = {
    {13, ID_DEV_START, "Enter"}, {32, ID_DEV_SWEEP, "Space"},
    {83, ID_DEV_SWEEP, "S"},     {115, ID_DEV_SWEEP, "F4"},
    {38, ID_DEV_UP, "Up arrow"}, {40, ID_DEV_DOWN, "Down arrow"},
    {66, ID_DEV_ANIMAL, "B"},    {98, ID_DEV_ANIMAL, "numeric-pad 2"},
    {77, ID_DEV_MENU, "M"},      {109, ID_DEV_MENU, "numeric-pad minus"},
};

} // namespace

int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return 0;
    }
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

std::string PaneKeyNames(UINT command) {
    std::string names;
    for (const CKeyRow& row : kKeys) {
        if (row.command == command) {
            names += (names.empty() ? "" : ", ") + std::string(row.name);
        }
    }
    return names;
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
