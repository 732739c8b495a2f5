#pragma once
// The "Menu" dialog: the monitor's measurement settings and the tail warmer's set-point.
// It is handed the settings block the monitor reported and its last status record, and
// hands back the edited block and the set-point; it talks to no device.
#include <QDialog>
#include <cstdint>

#include "device/control_records.h"

class IPrompt;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

// Control ids, also the controls' object names.
constexpr int IDC_MENU_OTHER = 1002;
constexpr int IDC_MENU_AUTO_P = 1003;
constexpr int IDC_MENU_DBP = 1004;
constexpr int IDC_MENU_USB = 1005;
constexpr int IDC_MENU_PRINT = 1006;
constexpr int IDC_MENU_PRESS = 1007;
constexpr int IDC_MENU_TIME = 1008;
constexpr int IDC_MENU_TEMP = 1011;
constexpr int IDC_MENU_MOUSE = 1022;
constexpr int IDC_MENU_RAT = 1023;
constexpr int IDC_MENU_AUTO_S = 1024;
constexpr int IDC_MENU_SENSE = 1025;
constexpr int IDC_MENU_SPEED_1 = 1026;
constexpr int IDC_MENU_SPEED_2 = 1027;
constexpr int IDC_MENU_SPEED_3 = 1028;
constexpr int IDC_MENU_SOUND = 1032;
constexpr int IDC_MENU_PRESS_LABEL = 1080;
constexpr int IDC_MENU_TEMP_LABEL = 1081;

class CMenuDlg : public QDialog {
public:
    // menu: the block getMenu filled; status: the last status record, decoded; devIndex:
    // the connected monitor's index (0..15) for the caption.
    CMenuDlg(IPrompt& prompt, const MenuSettings& menu, const DeviceStatus& status, int devIndex,
             QWidget* parent = nullptr);
    ~CMenuDlg() override;

    // Runs the dialog through the prompt service. IDOK or IDCANCEL.
    int RunModal();

    // Meaningful after OK: the block with the edited words (SPEED and word 10 as reported).
    const MenuSettings& GetResultSettings() const { return m_result; }
    // Meaningful after OK: tenths of a degree, HEATER_OFF for OFF. Without a heater, the
    // set-point the status record reported.
    std::int16_t GetSetPoint() const { return m_setPoint; }

private:
    void PlaceTemp(std::int16_t setPoint);
    void OnPressMoved(int position);
    void OnTempMoved(int position);
    void accept() override;

    IPrompt& m_prompt;
    MenuSettings m_menu;
    MenuSettings m_result;
    std::int16_t m_setPoint;
    bool m_bPressMoved = false;
    QSlider* m_pPress;
    QSlider* m_pTemp;
    QLabel* m_pPressLabel;
    QLabel* m_pTempLabel;
    QComboBox* m_pSense;
    QComboBox* m_pAutoS;
    QCheckBox* m_pAutoP;
    QCheckBox* m_pDbp;
    QCheckBox* m_pSound;
    QCheckBox* m_pTime;
    QCheckBox* m_pPrint;
    QCheckBox* m_pUsb;
    QButtonGroup* m_pType;
    QButtonGroup* m_pSpeed;
};
