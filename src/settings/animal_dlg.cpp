#include "settings/animal_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "device/packets.h"
#include "platform/paths.h"
#include "platform/prompt.h"
#include "settings/animal_setting.h"
#include "settings/data_folder.h"
#include "settings/num_edit.h"
#include "settings/preference.h"

namespace {

constexpr int SHORT_NUMBER_CHARS = 3;

CNumEdit* MakeField(int id, int mode) {
    auto* e = new CNumEdit;
    e->setObjectName(QString::number(id));
    e->SetMode(mode);
    return e;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A stored text longer than its field: numbers keep their last characters, other texts their
// first, as the monitor would get them; a character is never split in two.
void ShowFitted(CNumEdit* edit, const std::string& text, bool keepEnd) {
    QString t = Q(text);
    qsizetype n = edit->maxLength();
    if (t.size() > n) {
        if (keepEnd) {
            qsizetype from = t.size() - n;
            if (t[from].isLowSurrogate()) {
                ++from;
            }
            t = t.mid(from);
        } else {
            qsizetype to = n;
            if (t[to].isLowSurrogate()) {
                --to;
            }
            t = t.left(to);
        }
    }
    edit->SetText(t);
}

QPushButton* MakeButton(int id, const char* text) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

} // namespace

CAnimalDlg::CAnimalDlg(IPrompt& prompt, const CPreference& pref, QWidget* parent)
    : CClosableDlg(prompt, parent), m_pref(pref) {
    setWindowTitle("Animal");
    m_pFolder = MakeField(IDC_ANIMAL_FOLDER, NUMEDIT_ANY);
    m_pFolder->setReadOnly(true);
    m_pComment = MakeField(IDC_ANIMAL_COMMENT, NUMEDIT_TEXT);
    m_pSexAge = MakeField(IDC_ANIMAL_SEXAGE, NUMEDIT_TEXT);
    m_pWeight = MakeField(IDC_ANIMAL_WEIGHT, NUMEDIT_TEXT);
    m_pStudy = MakeField(IDC_ANIMAL_STUDY_NO, NUMEDIT_TEXT);
    m_pAnimal = MakeField(IDC_ANIMAL_ANIMAL_NO, NUMEDIT_DIGITS);
    m_pComment->setMaxLength(static_cast<int>(ANIMAL_COMMENT_CHARS));
    m_pSexAge->setMaxLength(static_cast<int>(ANIMAL_TEXT_CHARS));
    m_pWeight->setMaxLength(static_cast<int>(ANIMAL_TEXT_CHARS));

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel("Setting of Animal No."), 0, 0, 1, 2);
    const struct {
        const char* label;
        CNumEdit* edit;
    } rows[] = {{"ANIMAL No. :", m_pAnimal},
                {"STUDY No. :", m_pStudy},
                {"WEIGHT :", m_pWeight},
                {"SEX/AGE :", m_pSexAge},
                {"COMMENT :", m_pComment}};
    int row = 1;
    for (const auto& r : rows) {
        auto* label = new QLabel(r.label);
        label->setBuddy(r.edit);
        fields->addWidget(label, row, 0, Qt::AlignRight);
        fields->addWidget(r.edit, row, 1);
        fields->addWidget(MakeRefusalNote(r.edit), row + 1, 1);
        row += 2;
    }
    fields->setColumnStretch(1, 1);
    // Room for the longest comment the monitor holds.
    m_pComment->setMinimumWidth(m_pComment->fontMetrics().horizontalAdvance(QString(32, u'M')) / 2);

    QPushButton* ok = MakeButton(IDOK, "OK");
    ok->setDefault(true);
    QPushButton* cancel = MakeButton(IDCANCEL, "Cancel");
    QPushButton* directory = MakeButton(IDC_ANIMAL_DIRECTORY, "Directory");
    connect(ok, &QPushButton::clicked, this, &CAnimalDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CAnimalDlg::reject);
    connect(directory, &QPushButton::clicked, this, &CAnimalDlg::OnDirectory);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addSpacing(12);
    buttons->addWidget(directory);
    buttons->addStretch();

    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(new QLabel("Save data directory"));
    layout->addWidget(m_pFolder);
    // Tab order: the fields top to bottom, the buttons, then the folder.
    setTabOrder(m_pAnimal, m_pStudy);
    setTabOrder(m_pStudy, m_pWeight);
    setTabOrder(m_pWeight, m_pSexAge);
    setTabOrder(m_pSexAge, m_pComment);
    setTabOrder(m_pComment, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, directory);
    setTabOrder(directory, m_pFolder);
}

CAnimalDlg::~CAnimalDlg() = default;

QLabel* CAnimalDlg::MakeRefusalNote(CNumEdit* edit) {
    // The monitor's record holds one byte per character: what the field cannot take is
    // left out, and the note under it says so and what it takes, until the next edit that
    // brings only characters it takes.
    auto* note = new QLabel;
    note->setObjectName(edit->objectName() + "-note");
    note->setWordWrap(true);
    // As wide as its field: a note never widens the dialog, it wraps.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    note->hide();
    edit->SetRefusedHandler([edit, note](const QString& refused) {
        note->setText(refused.isEmpty() ? QString() : NumEditRefusedNote(edit->Mode(), refused));
        note->setVisible(!refused.isEmpty());
    });
    m_notes.push_back(note);
    return note;
}

int CAnimalDlg::RunModal(const std::string& deviceVersion, int devIndex) {
    if (IsRunning()) {
        return 0;
    }
    bool longNumbers = IsLongAnimalLayout(deviceVersion);
    int numberChars = longNumbers ? static_cast<int>(ANIMAL_NUMBER_CHARS) : SHORT_NUMBER_CHARS;
    m_pAnimal->SetMode(longNumbers ? NUMEDIT_ALNUM : NUMEDIT_DIGITS);
    m_pAnimal->setMaxLength(numberChars);
    m_pStudy->setMaxLength(numberChars);
    FillFromStore();
    setWindowTitle(QString("Tenvra7BU: ID->%1").arg(devIndex + 1));
    PushToControls();
    m_pAnimal->setFocus();
    return RunOnce();
}

void CAnimalDlg::UpdateFromStore() {
    FillFromStore();
    PushToControls();
}

void CAnimalDlg::FillFromStore() {
    m_idNo = m_pref.GetIdNo();
    m_studyNo = m_pref.GetStudyNo();
    m_sexAge = m_pref.GetSexAge();
    m_comment = m_pref.GetComment();
    m_weight = m_pref.GetWeight();
    m_folder = m_pref.GetDataFolder();
}

void CAnimalDlg::PushToControls() {
    for (QLabel* note : m_notes) {
        note->hide();
    }
    ShowFitted(m_pAnimal, m_idNo, true);
    ShowFitted(m_pStudy, m_studyNo, true);
    ShowFitted(m_pWeight, m_weight, false);
    ShowFitted(m_pSexAge, m_sexAge, false);
    ShowFitted(m_pComment, m_comment, false);
    const CNumEdit* fields[] = {m_pAnimal, m_pStudy, m_pWeight, m_pSexAge, m_pComment};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        m_shown[i] = fields[i]->text();
    }
    ShowFolder();
}

void CAnimalDlg::ShowFolder() {
    // The folder is the store's bytes; the field only shows them, odd bytes marked.
    const std::string shown = PathForDisplay(m_folder);
    m_pFolder->SetText(Q(shown));
    m_pFolder->setToolTip(shown == m_folder
                              ? QString()
                              : "Bytes of the name that are no UTF-8 are shown as \\xNN; the "
                                "folder is used as it is named.");
}

void CAnimalDlg::OnDirectory() {
    std::optional<std::string> chosen = m_prompt.BrowseFolder("Select Datafile Folder", m_folder);
    if (!chosen || chosen->empty()) {
        return;
    }
    std::string folder = *chosen;
    if (folder.back() != '/') {
        folder += '/';
    }
    // Told now, while another folder can still be chosen, rather than replaced unseen later.
    if (EnsureFolder(folder) != 1) {
        m_prompt.MessageBox("The folder " + PathForDisplay(folder) +
                                " cannot be used for data files.\nThe folder stays " +
                                PathForDisplay(m_folder) + ".",
                            "Select Datafile Folder", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_folder = folder;
    // Only the folder: what was typed in the other fields meanwhile stays.
    ShowFolder();
}

void CAnimalDlg::accept() {
    // A field left as it was shown whole keeps the store's text byte for byte (bytes that are
    // no UTF-8 included); the folder field only shows m_folder, which the Directory button
    // alone changes.
    const CNumEdit* fields[] = {m_pAnimal, m_pStudy, m_pWeight, m_pSexAge, m_pComment};
    std::string* members[] = {&m_idNo, &m_studyNo, &m_weight, &m_sexAge, &m_comment};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        // A text cut to its field is handed back as shown, as the monitor gets it.
        if (fields[i]->text() != m_shown[i] || Q(*members[i]) != m_shown[i]) {
            *members[i] = fields[i]->text().toStdString();
        }
    }
    QDialog::accept();
}
