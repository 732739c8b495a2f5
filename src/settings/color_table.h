#pragma once
// The 18 trace colours the Monitor dialog offers, by list position.
#include "platform/types.h"
#include "settings/monitor_setting.h"

struct CColorEntry {
    const char* name;
    COLORREF value;
};

extern const CColorEntry kColorTable[COLOR_TABLE_SIZE];

// The table's colour for a list position; a position outside the table gives entry 0.
COLORREF ColorFromIndex(int index);
