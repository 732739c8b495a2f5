#pragma once
// The "Animal" dialog: animal and study number, weight, sex/age, comment and the data folder.
// The main frame keeps one instance for the whole run: it can be closed from outside when
// the monitor goes away, and a second run while one is shown is refused. Each run fills the
// six texts from the store; after OK the caller reads them and stores them itself.
#include <string>
#include <vector>

#include "settings/closable_dlg.h"

class CNumEdit;
class QLabel;
class CPreference;
class IPrompt;

// Control ids, also the controls' object names.
constexpr int IDC_ANIMAL_FOLDER = 1029;
constexpr int IDC_ANIMAL_ANIMAL_NO = 1034;
constexpr int IDC_ANIMAL_STUDY_NO = 1035;
constexpr int IDC_ANIMAL_WEIGHT = 1036;
constexpr int IDC_ANIMAL_SEXAGE = 1037;
constexpr int IDC_ANIMAL_COMMENT = 1038;
constexpr int IDC_ANIMAL_DIRECTORY = 1040;

class CAnimalDlg : public CClosableDlg {
public:
    // pref is read at the start of every run and by UpdateFromStore, never written.
    CAnimalDlg(IPrompt& prompt, const CPreference& pref, QWidget* parent = nullptr);
    ~CAnimalDlg() override;

    // Fills the texts from the store, sets the number lengths from the monitor's version
    // text (long numbers when it ends in 2 to 8), captions the dialog with devIndex + 1 and
    // runs it through the prompt service. IDOK or IDCANCEL; 0 at once, showing nothing,
    // while a run is in progress.
    int RunModal(const std::string& deviceVersion, int devIndex);
    // The store's texts into the six members and the controls, for animal information that
    // arrives while the dialog is shown.
    void UpdateFromStore();

    // After OK: what the user confirmed (UTF-8; a field left unchanged keeps the store's
    // bytes). The folder ends with "/" and is the store's or the chosen folder's bytes.
    std::string m_idNo;
    std::string m_comment;
    std::string m_sexAge;
    std::string m_weight;
    std::string m_studyNo;
    std::string m_folder;

private:
    void FillFromStore();
    void PushToControls();
    void ShowFolder();
    void OnDirectory();
    void accept() override;
    // The hidden note under edit that tells of characters it refused.
    QLabel* MakeRefusalNote(CNumEdit* edit);

    const CPreference& m_pref;
    CNumEdit* m_pFolder;
    CNumEdit* m_pComment;
    CNumEdit* m_pSexAge;
    CNumEdit* m_pWeight;
    CNumEdit* m_pStudy;
    CNumEdit* m_pAnimal;
    std::vector<QLabel*> m_notes;
    // What the five text fields showed when filled (animal, study, weight, sex/age, comment).
    QString m_shown[5];
};
