#pragma once
// The "DEV_TYPE" dialog: the user picks one of the attached monitors by its ID. Sixteen
// radio buttons, of which only those of attached monitors can be chosen.
#include <QDialog>
#include <cstddef>
#include <cstdint>

class IPrompt;
class QButtonGroup;

constexpr int IDC_DEVID_FIRST = 1004; // button for index i is 1004 + i, i = 0..15
constexpr int DEVID_BUTTONS = 16;
constexpr std::size_t DEVID_LIST_SIZE = 32;

class CDevIdDlg : public QDialog {
public:
    explicit CDevIdDlg(IPrompt& prompt, QWidget* parent = nullptr);
    ~CDevIdDlg() override;

    // The attached monitors' IDs (0..15), at most 32 taken; other values are ignored.
    void SetDeviceList(const std::int16_t* ids, std::size_t count);
    // IDOK (the selection taken from the buttons) or IDCANCEL (Escape, close box).
    int RunModal();
    // The chosen index 0..15, -1 when none was chosen.
    int GetSelection() const { return m_nSelection; }

private:
    void accept() override;

    IPrompt& m_prompt;
    int m_nSelection = -1;
    std::int16_t m_devices[DEVID_LIST_SIZE];
    QButtonGroup* m_pButtons;
};
