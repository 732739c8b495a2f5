// The Monitor dialog over the monitor group.
#include "platform/prompt.h"
#include "settings/monitor_dlg.h"
#include "settings/preference.h"

// Copies the monitor group into the dialog's own fields, runs it modally and copies the fields
// back on OK. Returns 1 when the settings were taken over and saved, 0 otherwise.
int CPreference::EditMonitorSettings(IPrompt& prompt, int devIndex, QWidget* parent) {
    CMonitorDlg dlg(prompt, devIndex, parent);
    CMonitorSetting& m = *m_monitor;
    dlg.m_pressWidth = m.m_pressWidth;
    dlg.m_waveWidth = m.m_waveWidth;
    dlg.m_waveColorNo = m.m_waveColorNo;
    dlg.m_pressColorNo = m.m_pressColorNo;
    dlg.m_backColorNo = m.m_backColorNo;
    dlg.m_timerMode = m.m_timerMode;
    dlg.m_traceMode = m.m_traceMode;
    dlg.m_outputFile = m.m_outputFile;
    dlg.m_filenameType = m.m_filenameType;
    dlg.SetBackColor(m.m_backColor);
    // Any result but OK leaves here before the first write to m, so a cancelled dialog changes and
    // saves nothing.
    if (dlg.RunModal() != IDOK) {
        return 0;
    }
    m.m_pressWidth = dlg.m_pressWidth;
    m.m_waveWidth = dlg.m_waveWidth;
    m.m_waveColorNo = dlg.m_waveColorNo;
    m.m_pressColorNo = dlg.m_pressColorNo;
    m.m_backColorNo = dlg.m_backColorNo;
    m.m_timerMode = dlg.m_timerMode;
    m.m_traceMode = dlg.m_traceMode;
    m.m_outputFile = dlg.m_outputFile;
    m.m_filenameType = dlg.m_filenameType;
    m.m_backColor = dlg.GetBackColor();
    m.m_pressColor = dlg.GetPressColor();
    m.m_waveColor = dlg.GetWaveColor();
    // The save comes after the last copy, when the group holds the complete new set.
    SaveMonitorSetting();
    return 1;
}
