/*
 * Builds the Qt forms of the Study window and turns what the user enters into plain values. The
 * three dialogs share the helpers below: each lays out its controls in its constructor, OK or
 * Cancel ends it, and the caller then reads the answer through const getters, since nothing here
 * writes to the study. The rules dialog moves a whole CStudyRules into its controls and back out.
 * The day window works differently: it fills a table from the matching readings when it is built
 * and later reports a chosen row through a handler.
 */
#include "views/study_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "study/study_days.h"
#include "study/study_export.h"

namespace {

// The study's strings are taken as UTF-8, which fromStdString expects; toStdString in the getters
// gives UTF-8 back.
QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

QLineEdit* ReasonEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName("reason");
    edit->setPlaceholderText("optional; kept with your name and the time");
    edit->setMinimumWidth(320);
    return edit;
}

// OK and Cancel only end the dialog and check no input. The getters answer the same way after
// Cancel, so the caller has to look at the dialog's result before using them.
QDialogButtonBox* Buttons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi, const QString& suffix = {}) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // The range also bounds later setValue calls: with 0 to 365, setValue(400) leaves 365.
    spin->setRange(lo, hi);
    spin->setSuffix(suffix);
    return spin;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

// A negative number is shown as dashes: -1 gives "---", while 0 is still printed as "0".
QString Value(int v) {
    return v < 0 ? QString("---") : QString::number(v);
}

} // namespace

CStudyReasonDlg::CStudyReasonDlg(const QString& title, const QString& change, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* what = new QLabel(change, this);
    what->setWordWrap(true);
    layout->addWidget(what);
    auto* form = new QFormLayout;
    m_reason = ReasonEdit(this);
    form->addRow("Reason:", m_reason);
    layout->addLayout(form);
    layout->addWidget(Buttons(this));
}

std::string CStudyReasonDlg::Reason() const {
    return m_reason->text().trimmed().toStdString();
}

CStudyGroupDlg::CStudyGroupDlg(const std::string& animal, const std::string& group,
                               const std::vector<std::string>& groups, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Group");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_group = new QComboBox(this);
    m_group->setObjectName("group");
    m_group->setEditable(true);
    // A typed name is not added to the list on Enter; Group() reads it from the edit text, so a
    // new group needs no list entry.
    m_group->setInsertPolicy(QComboBox::NoInsert);
    m_group->addItem(STUDY_NO_GROUP);
    for (const std::string& g : groups) {
        // The no-group entry was already put first, so it is skipped here to keep it from
        // appearing twice.
        if (g != STUDY_NO_GROUP) {
            m_group->addItem(Utf8(g));
        }
    }
    // On an editable box this sets the text itself, so a group that is missing from the list is
    // still shown. An empty group shows as the no-group entry.
    m_group->setCurrentText(Utf8(group.empty() ? STUDY_NO_GROUP : group));
    m_group->setMinimumWidth(240);
    form->addRow("Animal:", new QLabel(Utf8(animal), this));
    form->addRow("Group:", m_group);
    m_reason = ReasonEdit(this);
    form->addRow("Reason:", m_reason);
    layout->addLayout(form);
    layout->addWidget(Buttons(this));
}

std::string CStudyGroupDlg::Group() const {
    // Blanks around a typed name are cut before the test, so "  " counts as no group and " A "
    // gives "A" rather than a second group that looks the same.
    const std::string text = m_group->currentText().trimmed().toStdString();
    return text.empty() ? STUDY_NO_GROUP : text;
}

std::string CStudyGroupDlg::Reason() const {
    return m_reason->text().trimmed().toStdString();
}

CStudyRulesDlg::CStudyRulesDlg(const CStudyRules& rules, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Rules");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The row number goes up only with the last widget of a line; the range line, for example,
    // puts three widgets in one row and then moves on.
    int row = 0;
    grid->addWidget(new QLabel("Training days per animal:", this), row, 0);
    m_training = Spin(this, "trainingDays", 0, 365);
    grid->addWidget(m_training, row++, 1);
    grid->addWidget(new QLabel("Value judged by range and SD:", this), row, 0);
    m_judged = new QComboBox(this);
    m_judged->setObjectName("judged");
    // The order matters: the position in this list is what SetRules and Rules exchange as the
    // judged value, so SBP is 0, MBP 1 and DBP 2.
    m_judged->addItems({"SBP", "MBP", "DBP"});
    grid->addWidget(m_judged, row++, 1);
    m_error = Check(this, "error", "Reject error results");
    grid->addWidget(m_error, row++, 0, 1, 3);
    m_preliminary = Check(this, "preliminary", "Reject preliminary readings of each set");
    grid->addWidget(m_preliminary, row++, 0, 1, 3);
    m_excluded = Check(this, "excluded", "Reject manual exclusions");
    grid->addWidget(m_excluded, row++, 0, 1, 3);
    m_range = Check(this, "range", "Reject below / above (mmHg):");
    grid->addWidget(m_range, row, 0);
    m_low = Spin(this, "rangeLow", 0, 1000);
    m_high = Spin(this, "rangeHigh", 0, 1000);
    grid->addWidget(m_low, row, 1);
    grid->addWidget(m_high, row++, 2);
    m_sd = Check(this, "sd", "Reject more than k SD from the animal's day mean, k:");
    grid->addWidget(m_sd, row, 0);
    m_k = new QDoubleSpinBox(this);
    m_k->setObjectName("sdK");
    m_k->setDecimals(1);
    m_k->setRange(0.1, 10.0);
    m_k->setSingleStep(0.5);
    grid->addWidget(m_k, row++, 1);
    m_dayMin = Check(this, "dayMin", "Reject a day with fewer valid readings than:");
    grid->addWidget(m_dayMin, row, 0);
    m_dayReadings = Spin(this, "dayMinReadings", 1, 100000);
    grid->addWidget(m_dayReadings, row++, 1);
    m_animalMin = Check(this, "animalMin", "Accept an animal with at least accepted days:");
    grid->addWidget(m_animalMin, row, 0);
    m_animalDays = Spin(this, "animalMinDays", 1, 100000);
    grid->addWidget(m_animalDays, row++, 1);
    layout->addLayout(grid);
    auto* preset = new QPushButton("Published Preset", this);
    preset->setObjectName("preset");
    connect(preset, &QPushButton::clicked, this, [this] {
        // A default-constructed CStudyRules supplies the preset. Only the controls change; the
        // reason already typed stays, and the caller sees the new rules through Rules() after OK.
        CStudyRules published;
        published.trainingDays = m_training->value(); // the study's own, not a rule
        SetRules(published);
    });
    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(preset);
    presetRow->addStretch();
    layout->addLayout(presetRow);
    auto* form = new QFormLayout;
    m_reason = ReasonEdit(this);
    form->addRow("Reason:", m_reason);
    layout->addLayout(form);
    layout->addWidget(Buttons(this));
    // Has to come after the last control is made, because SetRules writes to every rule control
    // through its pointer.
    SetRules(rules);
}

// Every rule field set here is read back in Rules(), so a new rule needs a line in both. Numbers
// outside a control's range are pulled to its nearest limit, so Rules() may then differ from what
// was passed in.
void CStudyRulesDlg::SetRules(const CStudyRules& r) {
    m_training->setValue(r.trainingDays);
    m_judged->setCurrentIndex(r.judged);
    m_error->setChecked(r.error);
    m_preliminary->setChecked(r.preliminary);
    m_excluded->setChecked(r.excluded);
    m_range->setChecked(r.range);
    m_low->setValue(r.rangeLow);
    m_high->setValue(r.rangeHigh);
    m_sd->setChecked(r.sd);
    // The factor is kept in whole tenths and shown as a decimal: 25 becomes 2.5.
    m_k->setValue(r.sdTenths / 10.0);
    m_dayMin->setChecked(r.dayMin);
    m_dayReadings->setValue(r.dayMinReadings);
    m_animalMin->setChecked(r.animalMin);
    m_animalDays->setValue(r.animalMinDays);
}

CStudyRules CStudyRulesDlg::Rules() const {
    CStudyRules r;
    r.trainingDays = m_training->value();
    r.judged = m_judged->currentIndex();
    r.error = m_error->isChecked();
    r.preliminary = m_preliminary->isChecked();
    r.excluded = m_excluded->isChecked();
    // The check box only switches the rule. The limits are returned even when it is off, so they
    // are not lost while the rule is unused; the other rules with numbers work the same way.
    r.range = m_range->isChecked();
    // Limits typed the wrong way round are taken as meant.
    r.rangeLow = std::min(m_low->value(), m_high->value());
    // With 180 typed as the lower and 60 as the upper limit, the rule gets 60 to 180. The boxes
    // themselves keep what was typed.
    r.rangeHigh = std::max(m_low->value(), m_high->value());
    r.sd = m_sd->isChecked();
    // Rounds to the nearest tenth, where a bare cast would drop any fraction: 2.5 gives 25. The
    // control's range of 0.1 to 10.0 keeps the result within 1 to 100.
    r.sdTenths = static_cast<int>(std::lround(m_k->value() * 10));
    r.dayMin = m_dayMin->isChecked();
    r.dayMinReadings = m_dayReadings->value();
    r.animalMin = m_animalMin->isChecked();
    r.animalMinDays = m_animalDays->value();
    return r;
}

std::string CStudyRulesDlg::Reason() const {
    return m_reason->text().trimmed().toStdString();
}

CStudyDayWindow::CStudyDayWindow(const CStudyData& data, const CStudyFigures& figures,
                                 const std::string& animal, int day, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName("studyDay");
    // Qt deletes the window when it is closed, so it must be created with new, and a pointer kept
    // elsewhere is invalid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString("Animal %1, %2 (day %3)")
                       .arg(Utf8(animal), Utf8(StudyDayText(day)))
                       .arg(StudyDayNumber(figures, day)));
    // Readings and verdicts belong together by index, so the loop stops at the shorter list. The
    // index is kept for the open handler and means the same reading only while the study's list
    // keeps its order.
    for (std::size_t i = 0; i < data.readings.size() && i < figures.readings.size(); ++i) {
        if (data.readings[i].animal == animal && figures.readings[i].day == day) {
            m_readings.push_back(i);
        }
    }
    auto* layout = new QVBoxLayout(this);
    const QStringList heads = {"Time",  "SBP",   "MBP",         "DBP", "Pulse rate",
                               "Error", "Flags", "Rejected by", "PC",  "Data file"};
    m_table = new QTableWidget(static_cast<int>(m_readings.size()), heads.size(), this);
    m_table->setHorizontalHeaderLabels(heads);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setVisible(false);
    for (int row = 0; row < static_cast<int>(m_readings.size()); ++row) {
        // Rows follow m_readings, so this index leads from a table row to both the reading and its
        // verdict.
        const std::size_t i = m_readings[static_cast<std::size_t>(row)];
        const CStudyReading& r = data.readings[i];
        const CReadingVerdict& v = figures.readings[i];
        QStringList flags;
        if (v.training) {
            flags << "training";
        }
        if (r.preliminary) {
            flags << "preliminary";
        }
        if (r.excluded) {
            flags << (r.excludeReason.empty() ? QString("excluded")
                                              : "excluded: " + Utf8(r.excludeReason));
        }
        const std::size_t slash = r.dataFile.rfind('/');
        // One entry per heading, in the same order. The time is the eight characters from position
        // 11 of the full time text. A rejected reading names its rules even on a training day;
        // "(training)" appears only when no rule rejected it.
        const QString cells[] = {
            Utf8(StudyTimeText(r.utc, r.utcOffset).substr(11, 8)),
            Value(r.values[SV_SBP]),
            Value(r.values[SV_MBP]),
            Value(r.values[SV_DBP]),
            Value(r.values[SV_RATE]),
            r.error != 0 ? QString::number(r.error) : QString(),
            flags.join(", "),
            v.Valid() ? (v.training ? QString("(training)") : QString("valid"))
                      : Utf8(StudyRuleNames(v.rejected)).replace(";", ", "),
            Utf8(r.host),
            Utf8(slash == std::string::npos ? r.dataFile : r.dataFile.substr(slash + 1))};
        for (int c = 0; c < heads.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Columns 1 to 5 hold the numbers, SBP through Error.
            if (c >= 1 && c <= 5) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            // Grey marks the readings that enter no figure: rejected ones, and training ones even
            // if valid.
            if (!v.Valid() || v.training) {
                item->setForeground(QColor(128, 128, 128));
            }
            m_table->setItem(row, c, item);
        }
        // Added once per row in table order, so m_files and m_readings share the row as index. The
        // full path is kept although the cell shows only the name after the last slash.
        m_files.push_back(r.dataFile);
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);
    auto* hint = new QLabel("Double-click a reading to open its recording.", this);
    layout->addWidget(hint);
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { OpenRow(row); });
    resize(860, 420);
}

int CStudyDayWindow::Rows() const {
    return m_table->rowCount();
}

// A row or column outside the table has no item and gives an empty text.
QString CStudyDayWindow::CellText(int row, int column) const {
    const QTableWidgetItem* item = m_table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// The row is checked before either vector is indexed. Without a data file or a handler nothing is
// called and the result is false; the double-click ignores that result.
bool CStudyDayWindow::OpenRow(int row) {
    if (row < 0 || row >= static_cast<int>(m_readings.size()) ||
        m_files[static_cast<std::size_t>(row)].empty() || !m_onOpen) {
        return false;
    }
    m_onOpen(m_readings[static_cast<std::size_t>(row)]);
    return true;
}
