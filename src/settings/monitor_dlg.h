#pragma once
// The "Monitor" dialog: data-file naming and writing, timer mode and trace, the background
// and trace colours and pen widths, with a live preview. It edits the values it is handed
// and hands them back; CPreference::EditMonitorSettings copies them to and from the store.
#include <QDialog>

#include "platform/types.h"

class IPrompt;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QRect;

// Control ids, also the controls' object names.
constexpr int IDC_MON_TIMER_MODE = 1021;
constexpr int IDC_MON_TRACE = 1022;
constexpr int IDC_MON_FILENAME_TYPE = 1023;
constexpr int IDC_MON_PRESS_WIDTH = 1025;
constexpr int IDC_MON_OSC_COLOR = 1026;
constexpr int IDC_MON_OSC_WIDTH = 1027;
constexpr int IDC_MON_CREATE_DATAFILE = 1028;
constexpr int IDC_MON_DEFAULT = 1009;
constexpr int IDC_MON_TRACE_IMAGE = 1040;
constexpr int IDC_MON_BACK_WHITE = 1057;
constexpr int IDC_MON_BACK_BLACK = 1058;
constexpr int IDC_MON_BACK_TABLE = 1059;
constexpr int IDC_MON_PRESS_COLOR = 1062;

// Where the preview paints inside its group box: below the title, inside the frame.
QRect PreviewArea(const QGroupBox& box);

class CMonitorDlg : public QDialog {
public:
    // devIndex is the connected monitor's index (0..15) for the caption.
    CMonitorDlg(IPrompt& prompt, int devIndex, QWidget* parent = nullptr);
    ~CMonitorDlg() override;

    // Fills the controls from the members, runs the dialog through the prompt service and,
    // on OK, reads the controls back. IDOK or IDCANCEL.
    int RunModal();

    void SetBackColor(COLORREF color) { m_backColor = color; }
    COLORREF GetBackColor() const { return m_backColor; }
    COLORREF GetPressColor() const { return m_pressColor; }
    COLORREF GetWaveColor() const { return m_waveColor; }

    // Exchanged with the controls: filled before RunModal, read after OK.
    int m_pressWidth = 0;
    int m_waveWidth = 0;
    int m_waveColorNo = 0;
    int m_pressColorNo = 0;
    int m_backColorNo = 0; // 0 White, 1 Black, 2 Color Table
    int m_timerMode = 0;
    int m_traceMode = 0;
    int m_outputFile = 0;
    int m_filenameType = 0;

private:
    class CPreview;

    void PushToControls();
    void ReadControls();
    void OnDefault();
    void OnColorTable();
    void accept() override;

    IPrompt& m_prompt;
    COLORREF m_backColor = 0xFFFFFF;
    COLORREF m_pressColor = 0x808080;
    COLORREF m_waveColor = 0xFF0000;
    QComboBox* m_pFilename;
    QComboBox* m_pDatafile;
    QComboBox* m_pPressColor;
    QComboBox* m_pPressWidth;
    QComboBox* m_pOscColor;
    QComboBox* m_pOscWidth;
    QCheckBox* m_pTimerMode;
    QCheckBox* m_pTrace;
    QButtonGroup* m_pBackground;
    CPreview* m_pPreview;
};
