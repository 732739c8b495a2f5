/*
 * Moves one monitor's display and data-file settings between memory and its profile section. Load
 * overwrites the fields from the profile, and Save writes them back under the same keys. Ranges
 * are checked on loading only, so an out-of-range number placed in a field by a caller is written
 * as it is and turns into the default at the next Load. The window rectangle can also be written
 * alone.
 */
#include "settings/monitor_setting.h"

#include "platform/profile.h"
#include "settings/section.h"

namespace {

// Both bounds are inclusive, and a value outside them is replaced by def, not clamped: with 0 to 2
// and default 0, a stored 3 gives 0, not 2.
int InRange(const IProfile& p, const std::string& section, const char* key, int def, int lo,
            int hi) {
    int v = p.GetInt(section, key, def);
    return v >= lo && v <= hi ? v : def;
}

// Colours carry no bits above the blue byte.
COLORREF Color(const IProfile& p, const std::string& section, const char* key, COLORREF def) {
    // Read as a signed int, so a number with its top bit set arrives negative and gives the
    // default, as does 0x1000000.
    int v = p.GetInt(section, key, static_cast<int>(def));
    return v >= 0 && v <= 0xFFFFFF ? static_cast<COLORREF>(v) : def;
}

} // namespace

CMonitorSetting::CMonitorSetting(int sectionNo) : m_section(SectionName(sectionNo)) {}

CMonitorSetting::~CMonitorSetting() = default;

void CMonitorSetting::Load(const IProfile& p) {
    const std::string& s = m_section;
    m_filenameType = InRange(p, s, "filenameType", FILENAME_DDHHMMSS, 0, 2);
    m_timerMode = InRange(p, s, "timerMode", 0, 0, 1);
    m_traceMode = InRange(p, s, "traceMode", 0, 0, 1);
    m_backColorNo = InRange(p, s, "backColorNo", 0, 0, 2);
    m_outputFile = InRange(p, s, "outputFile", OUTPUT_NO_ERROR, 0, 3);
    m_pressColorNo = InRange(p, s, "pressColorNo", 6, 0, COLOR_TABLE_SIZE - 1);
    m_pressWidth = InRange(p, s, "pressWidth", 0, 0, 1);
    m_waveColorNo = InRange(p, s, "waveColorNo", 0, 0, COLOR_TABLE_SIZE - 1);
    m_waveWidth = InRange(p, s, "waveWidth", 1, 0, 1);
    m_backColor = Color(p, s, "backColor", 0xFFFFFF);
    m_pressColor = Color(p, s, "pressColor", 0x808080);
    m_waveColor = Color(p, s, "waveColor", 0xFF0000);
    // Taken without a range check, since window coordinates may be negative on a desktop with
    // several screens.
    m_frameLeft = p.GetInt(s, "frameLeft", 0);
    m_frameTop = p.GetInt(s, "frameTop", 0);
    m_frameRight = p.GetInt(s, "frameRight", 0);
    m_frameBottom = p.GetInt(s, "frameBottom", 0);
}

void CMonitorSetting::Save(IProfile& p) const {
    const std::string& s = m_section;
    p.WriteInt(s, "filenameType", m_filenameType);
    // The mask keeps a flag within the 0 to 1 that Load accepts: 2 is written as 0, 3 as 1.
    p.WriteInt(s, "timerMode", m_timerMode & 1);
    p.WriteInt(s, "traceMode", m_traceMode & 1);
    p.WriteInt(s, "backColorNo", m_backColorNo);
    p.WriteInt(s, "outputFile", m_outputFile);
    p.WriteInt(s, "pressColorNo", m_pressColorNo);
    p.WriteInt(s, "pressWidth", m_pressWidth & 1);
    p.WriteInt(s, "waveColorNo", m_waveColorNo);
    p.WriteInt(s, "waveWidth", m_waveWidth & 1);
    p.WriteInt(s, "backColor", static_cast<int>(m_backColor));
    p.WriteInt(s, "pressColor", static_cast<int>(m_pressColor));
    p.WriteInt(s, "waveColor", static_cast<int>(m_waveColor));
    p.WriteInt(s, "frameLeft", m_frameLeft);
    p.WriteInt(s, "frameTop", m_frameTop);
    p.WriteInt(s, "frameRight", m_frameRight);
    p.WriteInt(s, "frameBottom", m_frameBottom);
}

void CMonitorSetting::SaveFrameRect(IProfile& p, int left, int top, int right, int bottom) {
    m_frameLeft = left;
    m_frameTop = top;
    m_frameRight = right;
    m_frameBottom = bottom;
    // Just these four keys are written, so other settings changed in memory but not yet saved stay
    // out of the profile.
    p.WriteInt(m_section, "frameTop", m_frameTop);
    p.WriteInt(m_section, "frameBottom", m_frameBottom);
    p.WriteInt(m_section, "frameLeft", m_frameLeft);
    p.WriteInt(m_section, "frameRight", m_frameRight);
}
