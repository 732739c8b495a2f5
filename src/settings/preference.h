#pragma once
// The preference store: the monitor, animal and menu groups, loaded from the user's profile
// at construction, all in one section: "TenvraKE_1", or "TenvraKE_N" for a copy of the
// program bound to monitor N.
#include <memory>
#include <string>

#include "device/control_records.h"
#include "platform/types.h"
#include "settings/animal_setting.h"
#include "settings/menu_setting.h"
#include "settings/monitor_setting.h"
#include "settings/section.h"

class IPrompt;
class IProfile;
class QWidget;

constexpr int PRELIMINARY_MAX = 99;

class CPreference {
public:
    // Loads the monitor, animal and menu groups in that order. documentsFolder (with its
    // trailing "/") is the default and fallback data folder.
    CPreference(IProfile& profile, const std::string& documentsFolder,
                int sectionNo = PREF_SECTION_NO);
    virtual ~CPreference();
    CPreference(const CPreference&) = delete;
    CPreference& operator=(const CPreference&) = delete;

    const std::string& SectionName() const { return m_section; }

    // Monitor group; setters change memory only.
    int GetFilenameType() const { return m_monitor->m_filenameType; }
    void SetFilenameType(int v) { m_monitor->m_filenameType = v; }
    int GetTimerMode() const { return m_monitor->m_timerMode; }
    void SetTimerMode(int v) { m_monitor->m_timerMode = v; }
    int GetTraceMode() const { return m_monitor->m_traceMode; }
    void SetTraceMode(int v) { m_monitor->m_traceMode = v; }
    int GetBackColorNo() const { return m_monitor->m_backColorNo; }
    void SetBackColorNo(int v) { m_monitor->m_backColorNo = v; }
    int GetOutputFile() const { return m_monitor->m_outputFile; }
    void SetOutputFile(int v) { m_monitor->m_outputFile = v; }
    int GetPressColorNo() const { return m_monitor->m_pressColorNo; }
    void SetPressColorNo(int v) { m_monitor->m_pressColorNo = v; }
    int GetPressWidth() const { return m_monitor->m_pressWidth; }
    void SetPressWidth(int v) { m_monitor->m_pressWidth = v; }
    int GetWaveColorNo() const { return m_monitor->m_waveColorNo; }
    void SetWaveColorNo(int v) { m_monitor->m_waveColorNo = v; }
    int GetWaveWidth() const { return m_monitor->m_waveWidth; }
    void SetWaveWidth(int v) { m_monitor->m_waveWidth = v; }
    COLORREF GetBackColor() const { return m_monitor->m_backColor; }
    void SetBackColor(COLORREF v) { m_monitor->m_backColor = v; }
    COLORREF GetPressColor() const { return m_monitor->m_pressColor; }
    void SetPressColor(COLORREF v) { m_monitor->m_pressColor = v; }
    COLORREF GetWaveColor() const { return m_monitor->m_waveColor; }
    void SetWaveColor(COLORREF v) { m_monitor->m_waveColor = v; }
    // The main window rectangle saved at the last close (all 0 when never saved).
    void GetFrameRect(int& left, int& top, int& right, int& bottom) const;

    // Writes all sixteen keys of the monitor group.
    void SaveMonitorSetting();
    // Stores and writes the window rectangle (keys frameTop, frameBottom, frameLeft,
    // frameRight, in that order).
    void SaveFrameRect(int left, int top, int right, int bottom);
    // Runs the Monitor dialog on the monitor group (devIndex 0..15 for its caption); on OK
    // stores and writes the group and returns 1, on Cancel changes nothing and returns 0.
    int EditMonitorSettings(IPrompt& prompt, int devIndex, QWidget* parent = nullptr);

    // Animal group; setters change memory only and cut over-long texts.
    std::string GetIdNo() const { return m_animal->m_idNo; }
    void SetIdNo(const std::string& v) { m_animal->SetIdNo(v); }
    std::string GetStudyNo() const { return m_animal->m_studyNo; }
    void SetStudyNo(const std::string& v) { m_animal->SetStudyNo(v); }
    std::string GetWeight() const { return m_animal->m_weight; }
    void SetWeight(const std::string& v) { m_animal->SetWeight(v); }
    std::string GetSexAge() const { return m_animal->m_sexAge; }
    void SetSexAge(const std::string& v) { m_animal->SetSexAge(v); }
    std::string GetComment() const { return m_animal->m_comment; }
    void SetComment(const std::string& v) { m_animal->SetComment(v); }
    std::string GetDataFolder() const { return m_animal->m_dataFolder; }
    void SetDataFolder(const std::string& path) { m_animal->SetDataFolder(path); }
    void SaveAnimalSetting();
    // The animal section as the profile holds it now, where another copy of the program has
    // changed it since; true when anything changed.
    bool RefreshAnimalSetting();

    // The statistics' preliminary measurements per set (key statPreliminary, 0 to
    // PRELIMINARY_MAX, 0 when absent or out of range); Save writes the key at once.
    int GetPreliminaryCount() const;
    void SavePreliminaryCount(int count);

    // Menu group: the starting monitor settings.
    const MenuSettings& GetMenuSettings() const { return m_menu->m_menu; }

    // The groups themselves, for the dialogs that edit them.
    CMonitorSetting& MonitorSetting() { return *m_monitor; }
    const CMonitorSetting& MonitorSetting() const { return *m_monitor; }
    CAnimalSetting& AnimalSetting() { return *m_animal; }

private:
    IProfile& m_profile;
    std::unique_ptr<CMonitorSetting> m_monitor;
    std::unique_ptr<CAnimalSetting> m_animal;
    std::unique_ptr<CMenuSetting> m_menu;
    std::string m_section;
};
