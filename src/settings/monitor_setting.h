#pragma once
// The display and data-file settings edited in the Monitor dialog.
#include <string>

#include "platform/types.h"

class IProfile;

// Data-file naming rules (filenameType) and write decisions (outputFile).
constexpr int FILENAME_MMDDHHMM = 0;
constexpr int FILENAME_DDHHMMSS = 1;
constexpr int FILENAME_FREE = 2;
constexpr int OUTPUT_ALWAYS = 0;
constexpr int OUTPUT_NO_ERROR = 1;
constexpr int OUTPUT_NEVER = 2;
constexpr int OUTPUT_INQUIRE = 3;
constexpr int COLOR_TABLE_SIZE = 18;

class CMonitorSetting {
public:
    explicit CMonitorSetting(int sectionNo);
    virtual ~CMonitorSetting();

    // Reads every key; a value outside its range reads as the key's default.
    void Load(const IProfile& profile);
    // Writes all sixteen keys, the four flags masked to bit 0.
    void Save(IProfile& profile) const;
    // Stores the rectangle and writes its four keys.
    void SaveFrameRect(IProfile& profile, int left, int top, int right, int bottom);

    std::string m_section;
    int m_filenameType = FILENAME_DDHHMMSS;
    int m_timerMode = 0;
    int m_traceMode = 0;
    int m_backColorNo = 0; // 0 White, 1 Black, 2 Color Table
    int m_outputFile = OUTPUT_NO_ERROR;
    int m_pressColorNo = 6; // Gray
    int m_pressWidth = 0;
    int m_waveColorNo = 0; // Blue
    int m_waveWidth = 1;
    COLORREF m_backColor = 0xFFFFFF;
    COLORREF m_pressColor = 0x808080;
    COLORREF m_waveColor = 0xFF0000;
    int m_frameLeft = 0;
    int m_frameTop = 0;
    int m_frameRight = 0;
    int m_frameBottom = 0;
};
