/*
 * Shows one study as a table of animals by day, a table of groups and a trend plot, and lets the
 * user change its design or save it to files. Data runs one way: the source gives readings and a
 * change log, Compute folds the log into the design and derives the figures, and the tables and
 * plot are filled from those. An edit does not touch the figures; it is appended to the source and
 * the study is read again. Table rows and columns are indices into m_figures, so the two must be
 * renewed together. m_filling is set while code moves a combo box, to keep its signal from acting
 * as a user's choice.
 */
#include "views/study_window.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "data/data_file.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/prompt.h"
#include "study/study_days.h"
#include "study/study_export.h"
#include "views/picture_file.h"
#include "views/review_window.h"
#include "views/study_dialogs.h"
#include "views/study_report.h"
#include "views/study_trend_view.h"

namespace {

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

const QColor kTrainingBack(224, 224, 224);
const QColor kRejectedBack(248, 214, 214);

// Without a slash the whole path is the name; a path ending in a slash gives an empty one.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A study number as part of a file name: what a file system and a shell take as it is.
std::string FileSafe(const std::string& text) {
    // Works byte by byte, so a letter outside ASCII becomes one underscore per UTF-8 byte.
    // Different studies can end in the same name: "A 1" and "A/1" both give "A_1".
    std::string out;
    for (char c : text) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '.';
        out += plain ? c : '_';
    }
    // A leading dot would make a hidden file and an empty text no name at all, so both get "study"
    // in front: ".5" becomes "study.5".
    return out.empty() || out[0] == '.' ? "study" + out : out;
}

// Lists the rules that are switched on, with their numbers; the training days and the judged value
// are shown in any case.
QString DayRules(const CStudyRules& r) {
    QStringList parts;
    if (r.range) {
        parts << QString("range %1-%2 mmHg").arg(r.rangeLow).arg(r.rangeHigh);
    }
    if (r.sd) {
        // The limit is held in tenths, so 25 reads as 2.5 SD.
        parts << QString("\u00b1%1 SD").arg(r.sdTenths / 10.0, 0, 'f', 1);
    }
    if (r.dayMin) {
        parts << QString("\u2265 %1 valid a day").arg(r.dayMinReadings);
    }
    if (r.animalMin) {
        parts << QString("\u2265 %1 days an animal").arg(r.animalMinDays);
    }
    QStringList own;
    if (r.error) {
        own << "errors";
    }
    if (r.preliminary) {
        own << "preliminary";
    }
    if (r.excluded) {
        own << "exclusions";
    }
    if (!own.isEmpty()) {
        parts << "rejecting " + own.join(", ");
    }
    parts << QString("training: first %1 days").arg(r.trainingDays);
    static const char* const kJudged[] = {"SBP", "MBP", "DBP"};
    // judged indexes the three pressure names and must be 0 to 2; the pulse rate is not among
    // them.
    return QString("Rules (on %1): %2").arg(kJudged[r.judged]).arg(parts.join(" \u00b7 "));
}

} // namespace

// Builds the widgets and connects them but reads nothing: the tables stay empty until
// ReloadStudies, OpenStudy or Reload is called.
CStudyWindow::CStudyWindow(IStudySource& source, IPrompt& prompt, const CRecordingPens& pens,
                           const std::string& folder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_source(source), m_prompt(prompt), m_pens(pens),
      m_folder(folder) {
    setWindowTitle("Study");
    setObjectName("study");
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Study No.:", this));
    m_study = new QComboBox(this);
    m_study->setObjectName("studyNo");
    m_study->setMinimumWidth(140);
    top->addWidget(m_study);
    top->addSpacing(12);
    top->addWidget(new QLabel("Show:", this));
    m_valueBox = new QComboBox(this);
    m_valueBox->setObjectName("value");
    // The order must be that of the SV_ values, because the box's index goes to SetValue as the
    // value itself.
    m_valueBox->addItems({"SBP", "MBP", "DBP", "Pulse rate"});
    top->addWidget(m_valueBox);
    top->addStretch();
    const std::pair<const char*, std::function<void()>> buttons[] = {
        {"Rules...", [this] { EditRules(); }},
        {"Reload", [this] { ReloadStudies(); }},
        {"Export...", [this] { Export(); }},
        {"Save Report...", [this] { SaveReport(); }},
    };
    for (const auto& [text, action] : buttons) {
        auto* button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this, action);
        top->addWidget(button);
    }
    layout->addLayout(top);
    m_rules = new QLabel(this);
    m_rules->setWordWrap(true);
    layout->addWidget(m_rules);

    auto* split = new QSplitter(Qt::Vertical, this);
    m_animals = new QTableWidget(this);
    m_animals->setObjectName("animals");
    m_animals->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_animals->setSelectionMode(QAbstractItemView::SingleSelection);
    m_animals->setContextMenuPolicy(Qt::CustomContextMenu);
    m_animals->verticalHeader()->setVisible(false);
    m_animals->setWordWrap(true);
    split->addWidget(m_animals);

    auto* bottom = new QSplitter(Qt::Horizontal, split);
    m_groups = new QTableWidget(0, 5, bottom);
    m_groups->setObjectName("groups");
    m_groups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_groups->setSelectionMode(QAbstractItemView::NoSelection);
    m_groups->verticalHeader()->setVisible(false);
    bottom->addWidget(m_groups);
    auto* trendBox = new QWidget(bottom);
    auto* trendLayout = new QVBoxLayout(trendBox);
    trendLayout->setContentsMargins(0, 0, 0, 0);
    auto* trendRow = new QHBoxLayout;
    trendRow->addWidget(new QLabel("Trend:", trendBox));
    m_linesBox = new QComboBox(trendBox);
    // The entries here and in the bars box must keep the order of ETrendLines and ETrendBars,
    // since FillTrend casts their indices to those types.
    m_linesBox->addItems({"One line per animal", "One line per group"});
    // Set before the signals are connected further down, so SetTrendLines cannot run while m_trend
    // does not exist yet.
    m_linesBox->setCurrentIndex(m_lines);
    trendRow->addWidget(m_linesBox);
    m_barsBox = new QComboBox(trendBox);
    m_barsBox->addItems({"SD bars", "SEM bars"});
    m_barsBox->setCurrentIndex(m_bars);
    trendRow->addWidget(m_barsBox);
    trendRow->addStretch();
    auto* savePlot = new QPushButton("Save Plot...", trendBox);
    trendRow->addWidget(savePlot);
    trendLayout->addLayout(trendRow);
    m_trend = new CStudyTrendView(trendBox);
    trendLayout->addWidget(m_trend, 1);
    bottom->addWidget(trendBox);
    bottom->setStretchFactor(0, 0);
    bottom->setStretchFactor(1, 1);
    bottom->setSizes({500, 600});
    split->addWidget(bottom);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    m_status = new QLabel(this);
    m_status->setObjectName("status");
    layout->addWidget(m_status);

    // OpenStudy moves this box itself; without the m_filling test that would open the study a
    // second time. The index is -1 when the box has been emptied.
    connect(m_study, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_filling && index >= 0 && index < static_cast<int>(m_studies.size())) {
            OpenStudy(m_studies[static_cast<std::size_t>(index)]);
        }
    });
    connect(m_valueBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_filling) {
            SetValue(index);
        }
    });
    connect(m_linesBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_filling) {
            SetTrendLines(index, m_bars);
        }
    });
    connect(m_barsBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_filling) {
            SetTrendLines(m_lines, index);
        }
    });
    connect(savePlot, &QPushButton::clicked, this, [this] { SaveTrend(); });
    // A double click on a day opens its readings, and one on the animal or group column sets the
    // group. The result column does nothing.
    connect(m_animals, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (DayOfColumn(column) >= 0) {
            OpenDay(row, column);
        } else if (column <= 1) {
            AssignGroup(row);
        }
    });
    connect(m_animals, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = m_animals->indexAt(pos);
        if (!index.isValid()) {
            return;
        }
        const int row = index.row(), column = index.column();
        QMenu menu(this);
        QAction* group = menu.addAction("Set Group...");
        QAction* open = nullptr;
        // Indexed by EDayMark, so the loop below can turn the chosen entry back into a mark.
        // Outside the day columns the entries stay null.
        QAction* marks[3] = {};
        if (DayOfColumn(column) >= 0) {
            open = menu.addAction("Open Readings...");
            menu.addSeparator();
            marks[DAY_TRAINING] = menu.addAction("Mark as Training Day...");
            marks[DAY_DATA] = menu.addAction("Mark as Data Day...");
            marks[DAY_DEFAULT] = menu.addAction("Mark as the Rules Say...");
        }
        // The position is relative to the table's viewport, not to the table with its header, so
        // the viewport has to map it.
        QAction* chosen = menu.exec(m_animals->viewport()->mapToGlobal(pos));
        if (chosen == nullptr) {
            return;
        }
        if (chosen == group) {
            AssignGroup(row);
        } else if (chosen == open) {
            OpenDay(row, column);
        }
        // chosen is not null at this point, so marks that were not added cannot match it.
        for (int m = 0; m < 3; ++m) {
            if (chosen == marks[m]) {
                MarkDay(row, column, static_cast<EDayMark>(m));
            }
        }
    });
    resize(1100, 760);
}

// Renews the list of studies and keeps the one on show if it is still listed, else opens the
// first. When the list cannot be read, the window stays as it was.
bool CStudyWindow::ReloadStudies() {
    std::vector<std::string> studies;
    std::string error;
    if (!m_source.ListStudies(studies, error)) {
        ShowError("Cannot read the study record: " + error, "Study");
        return false;
    }
    const std::string shown = m_data.study;
    m_studies = studies;
    // Clearing and filling the box changes its current index, which would otherwise open the first
    // study before the right one is picked below.
    m_filling = true;
    m_study->clear();
    for (const std::string& s : m_studies) {
        // An empty study number is a study of its own and gets a text, since a blank entry could
        // not be told from nothing.
        m_study->addItem(s.empty() ? QString("(no study number)") : Utf8(s));
    }
    m_filling = false;
    if (m_studies.empty()) {
        // Empty data goes through Compute as well, so that the tables and the plot lose the
        // previous study. Compute sets no status without readings, which leaves that to the next
        // line.
        m_data = CStudyData{};
        Compute();
        Status("The study record holds no measurements yet.");
        return true;
    }
    const auto it = std::find(m_studies.begin(), m_studies.end(), shown);
    return OpenStudy(it != m_studies.end() ? shown : m_studies.front());
}

bool CStudyWindow::OpenStudy(const std::string& study) {
    // Read into a local, so a failed read leaves the study on show, with its figures, untouched.
    CStudyData data;
    std::string error;
    if (!m_source.ReadStudy(study, data, error)) {
        ShowError("Cannot read study " + study + " from the study record: " + error, "Study");
        return false;
    }
    data.study = study;
    m_data = std::move(data);
    // A study that is not in the list can still be opened; the box then keeps the entry it had.
    const auto it = std::find(m_studies.begin(), m_studies.end(), study);
    if (it != m_studies.end()) {
        m_filling = true;
        m_study->setCurrentIndex(static_cast<int>(it - m_studies.begin()));
        m_filling = false;
    }
    Compute();
    return true;
}

bool CStudyWindow::Reload() {
    // An empty study name alone does not mean that nothing is loaded, because the study without a
    // number has that name too. The empty list tells the two apart.
    return m_data.study.empty() && m_studies.empty() ? ReloadStudies() : OpenStudy(m_data.study);
}

// The figures already hold the four values, so a switch refills the tables and the plot without
// reading or computing again. A value out of range is clamped, and the box is set for the case
// that the call came from code.
void CStudyWindow::SetValue(int value) {
    m_value = std::clamp(value, 0, SV_COUNT - 1);
    m_filling = true;
    m_valueBox->setCurrentIndex(m_value);
    m_filling = false;
    FillTables();
    FillTrend();
}

// Lines and bars concern the plot alone, so the tables are left as they are.
void CStudyWindow::SetTrendLines(int lines, int bars) {
    m_lines = std::clamp(lines, 0, 1);
    m_bars = std::clamp(bars, 0, 1);
    m_filling = true;
    m_linesBox->setCurrentIndex(m_lines);
    m_barsBox->setCurrentIndex(m_bars);
    m_filling = false;
    FillTrend();
}

// The steps depend on each other: the log gives the design, the design and the readings give the
// figures, and the tables and plot show those. Call it after any change to m_data.
void CStudyWindow::Compute() {
    m_design = FoldDesign(m_data.log);
    m_figures = ComputeStudyFigures(m_data.readings, m_design);
    m_rules->setText(DayRules(m_design.rules));
    FillTables();
    FillTrend();
    int valid = 0;
    for (const CReadingVerdict& v : m_figures.readings) {
        // Adds 1 for a reading that is valid and not from a training day, so valid training
        // readings are missing from the count in the status line.
        valid += v.Valid() && !v.training;
    }
    int accepted = 0;
    for (const CAnimalFigures& a : m_figures.animals) {
        accepted += a.accepted;
    }
    // Without readings the status is left alone, so the previous text stays unless the caller sets
    // another, as ReloadStudies does.
    if (!m_data.readings.empty()) {
        QString text = QString("%1 readings (%2 valid data readings), %3 animals (%4 accepted), %5 days")
                           .arg(m_data.readings.size())
                           .arg(valid)
                           .arg(m_figures.animals.size())
                           .arg(accepted)
                           .arg(m_figures.days.size());
        // What the figures lack (rows still on their way to a lab server), said with them.
        if (const std::string note = m_source.Note(); !note.empty()) {
            text += "\n" + Utf8(note);
        }
        Status(text);
    }
}

// Lays out Animal, Group, one column per study day and the result, hence days + 3 columns; with 4
// days the days are columns 2 to 5 and the result is 6. DayOfColumn undoes this shift of 2, so the
// two must change together. Rows follow the order of m_figures.animals and m_figures.groups.
void CStudyWindow::FillTables() {
    const auto v = static_cast<std::size_t>(m_value);
    const int days = static_cast<int>(m_figures.days.size());
    // Painting is held off until the table is filled and sized, which avoids flicker and a repaint
    // per cell.
    m_animals->setUpdatesEnabled(false);
    m_animals->clear();
    m_animals->setColumnCount(days + 3);
    m_animals->setRowCount(static_cast<int>(m_figures.animals.size()));
    QStringList heads = {"Animal", "Group"};
    for (int d : m_figures.days) {
        heads << QString("Day %1\n%2").arg(StudyDayNumber(m_figures, d)).arg(Utf8(StudyDayText(d)));
    }
    heads << QString("Result (%1 mean \u00b1 SD)").arg(m_valueBox->itemText(m_value));
    m_animals->setHorizontalHeaderLabels(heads);
    for (int row = 0; row < static_cast<int>(m_figures.animals.size()); ++row) {
        const CAnimalFigures& a = m_figures.animals[static_cast<std::size_t>(row)];
        m_animals->setItem(row, 0, new QTableWidgetItem(Utf8(a.animal)));
        m_animals->setItem(row, 1, new QTableWidgetItem(Utf8(a.group)));
        for (int c = 0; c < days; ++c) {
            // Null when the animal has no readings that day. The cell then stays blank and
            // uncoloured, and MarkDay and OpenDay refuse it.
            const CDayFigures* f = a.Day(m_figures.days[static_cast<std::size_t>(c)]);
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            if (f != nullptr) {
                // Valid over total readings above the day's mean: "14/16" is 14 valid readings out
                // of 16.
                item->setText(QString("%1/%2\n%3")
                                  .arg(f->valid)
                                  .arg(f->total)
                                  .arg(Utf8(MeanSdText(f->values[v]))));
                // Training is tested before acceptance, so a training day is grey and not marked
                // as rejected, whatever its valid count.
                if (f->training) {
                    item->setBackground(kTrainingBack);
                    item->setToolTip("Training day: shown, never in a figure");
                } else if (!f->accepted) {
                    item->setBackground(kRejectedBack);
                    item->setToolTip("Day not accepted: too few valid readings");
                } else {
                    item->setToolTip("Accepted data day");
                }
            }
            m_animals->setItem(row, c + 2, item);
        }
        auto* result = new QTableWidgetItem;
        result->setTextAlignment(Qt::AlignCenter);
        if (a.accepted) {
            result->setText(QString("%1\n%2 days, %3 readings")
                                .arg(Utf8(MeanSdText(a.result[v])))
                                .arg(a.result[v].n)
                                .arg(a.readings));
        } else {
            // With the rule for a minimum of days switched off, one accepted day is what an animal
            // needs, so it reads "0 of 1 days".
            result->setText(QString("not accepted\n%1 of %2 days")
                                .arg(a.acceptedDays)
                                .arg(m_design.rules.animalMin ? m_design.rules.animalMinDays : 1));
            result->setBackground(kRejectedBack);
        }
        m_animals->setItem(row, days + 2, result);
    }
    m_animals->resizeColumnsToContents();
    m_animals->resizeRowsToContents();
    m_animals->setUpdatesEnabled(true);

    // clear() drops the header labels along with the cells, so they are set again below, now with
    // the name and unit of the value on show.
    m_groups->clear();
    m_groups->setRowCount(static_cast<int>(m_figures.groups.size()));
    m_groups->setHorizontalHeaderLabels(
        {"Group", "Animals", "n",
         QString("%1 mean \u00b1 SEM (%2)")
             .arg(m_valueBox->itemText(m_value), m_value == SV_RATE ? "bpm" : "mmHg"),
         "Readings"});
    for (int row = 0; row < static_cast<int>(m_figures.groups.size()); ++row) {
        const CGroupFigures& g = m_figures.groups[static_cast<std::size_t>(row)];
        int readings = 0;
        for (int i : g.animals) {
            const CAnimalFigures& a = m_figures.animals[static_cast<std::size_t>(i)];
            // Readings of animals that are not accepted are left out, while the Animals column
            // counts every member. A group of 6 with 5 accepted at 20 readings each shows 6
            // animals and 100 readings.
            readings += a.accepted ? a.readings : 0;
        }
        const QString cells[] = {Utf8(g.name), QString::number(g.animals.size()),
                                 QString::number(g.result[v].n), Utf8(MeanSemText(g.result[v])),
                                 QString::number(readings)};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c > 0) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            m_groups->setItem(row, c, item);
        }
    }
    m_groups->resizeColumnsToContents();
    m_groups->horizontalHeader()->setStretchLastSection(true);
}

void CStudyWindow::FillTrend() {
    m_trend->SetPlot(MakeTrend(m_figures, m_value, static_cast<ETrendLines>(m_lines),
                               static_cast<ETrendBars>(m_bars)));
}

// Gives the study day of a table column, or -1 for the animal, group and result columns and for
// anything outside the table. Callers take a negative answer as no day.
int CStudyWindow::DayOfColumn(int column) const {
    const int c = column - 2;
    return c >= 0 && c < static_cast<int>(m_figures.days.size())
               ? m_figures.days[static_cast<std::size_t>(c)]
               : -1;
}

int CStudyWindow::AnimalRows() const {
    return m_animals->rowCount();
}
int CStudyWindow::AnimalColumns() const {
    return m_animals->columnCount();
}

QString CStudyWindow::AnimalCellText(int row, int column) const {
    // item() is null for a cell outside the table, which reads as an empty text.
    const QTableWidgetItem* item = m_animals->item(row, column);
    return item != nullptr ? item->text() : QString();
}

QString CStudyWindow::AnimalHeaderText(int column) const {
    const QTableWidgetItem* item = m_animals->horizontalHeaderItem(column);
    return item != nullptr ? item->text() : QString();
}

int CStudyWindow::GroupRows() const {
    return m_groups->rowCount();
}

QString CStudyWindow::GroupCellText(int row, int column) const {
    const QTableWidgetItem* item = m_groups->item(row, column);
    return item != nullptr ? item->text() : QString();
}

QString CStudyWindow::StatusText() const {
    return m_status->text();
}
QString CStudyWindow::RulesText() const {
    return m_rules->text();
}

// Appends the events one by one, in order, and stops at the first that fails. Those written before
// it stay in the record, which is why the study is read again after a failure too. An empty list
// writes nothing and returns false. The reason is stored with each event.
bool CStudyWindow::Change(const std::vector<CDesignEvent>& events, const std::string& reason) {
    if (events.empty()) {
        return false;
    }
    std::string error;
    bool ok = true;
    for (const CDesignEvent& e : events) {
        if (!m_source.AppendChange(m_data.study, e.kind, e.target, e.value, reason, error)) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        ShowError("The change was not written to the study record: " + error, "Study");
    }
    // What the store now says, with any other PC's changes.
    Reload();
    return ok;
}

bool CStudyWindow::AssignGroup(int row) {
    if (row < 0 || row >= static_cast<int>(m_figures.animals.size())) {
        return false;
    }
    const CAnimalFigures& a = m_figures.animals[static_cast<std::size_t>(row)];
    // The set gives the dialog each group name once, in sorted order, however many animals share
    // it.
    std::set<std::string> names;
    for (const auto& [animal, group] : m_design.groups) {
        names.insert(group);
    }
    CStudyGroupDlg dlg(a.animal, a.group, {names.begin(), names.end()}, this);
    // Confirming the group the animal already has counts as no change, so nothing is added to the
    // record.
    if (m_prompt.RunModal(dlg) != IDOK || dlg.Group() == a.group) {
        return false;
    }
    // The study is read again inside Change and m_figures replaced, so the reference a must not be
    // used after this call.
    return Change({GroupEvent(a.animal, dlg.Group())}, dlg.Reason());
}

bool CStudyWindow::MarkDay(int row, int column, EDayMark mark) {
    const int day = DayOfColumn(column);
    if (row < 0 || row >= static_cast<int>(m_figures.animals.size()) || day < 0) {
        return false;
    }
    const CAnimalFigures& a = m_figures.animals[static_cast<std::size_t>(row)];
    // A day has a column as soon as one animal was measured on it, so this animal may have no
    // readings there to mark.
    if (a.Day(day) == nullptr) {
        return false;
    }
    // The text for the default mark brings its own "as", so the format below leaves that word out
    // for it: "Mark ... as a data day" but "Mark ... as the rules say".
    const char* what = mark == DAY_TRAINING ? "a training day"
                       : mark == DAY_DATA   ? "a data day"
                                            : "as the rules say (the first N days training)";
    CStudyReasonDlg dlg(
        "Mark Day",
        QString("Mark %1 of animal %2 %3%4.")
            .arg(Utf8(StudyDayText(day)), Utf8(a.animal), mark == DAY_DEFAULT ? "" : "as ", what),
        this);
    if (m_prompt.RunModal(dlg) != IDOK) {
        return false;
    }
    return Change({DayEvent(a.animal, day, mark)}, dlg.Reason());
}

bool CStudyWindow::EditRules() {
    // With no study loaded there is nothing to write a change to. An empty name with a filled list
    // is the study without a number and may be edited.
    if (m_data.study.empty() && m_studies.empty()) {
        return false;
    }
    CStudyRulesDlg dlg(m_design.rules, this);
    if (m_prompt.RunModal(dlg) != IDOK) {
        return false;
    }
    return Change(RuleEvents(m_design.rules, dlg.Rules()), dlg.Reason());
}

// Opens the readings of one animal's day in a window of its own and returns it, or null when the
// cell is not a day with readings.
CStudyDayWindow* CStudyWindow::OpenDay(int row, int column) {
    const int day = DayOfColumn(column);
    if (row < 0 || row >= static_cast<int>(m_figures.animals.size()) || day < 0) {
        return nullptr;
    }
    const CAnimalFigures& a = m_figures.animals[static_cast<std::size_t>(row)];
    if (a.Day(day) == nullptr) {
        return nullptr;
    }
    auto* window = new CStudyDayWindow(m_data, m_figures, a.animal, day, this);
    // The window keeps the paths, not the study: a reload here leaves it as it was.
    std::vector<std::string> paths(m_data.readings.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        paths[i] = m_data.readings[i].dataFile;
    }
    // The handler gets an index into the readings as they stood when the window was opened. The
    // list of paths is captured by value, so that index keeps its meaning after m_data is
    // replaced.
    window->SetOpenHandler([this, paths](std::size_t i) {
        if (i < paths.size()) {
            OpenPath(paths[i]);
        }
    });
    window->show();
    return window;
}

// The index refers to the readings now loaded. One without a data file has nothing to open and
// gives false with no message.
bool CStudyWindow::OpenRecording(std::size_t reading) {
    if (reading >= m_data.readings.size() || m_data.readings[reading].dataFile.empty()) {
        return false;
    }
    return OpenPath(m_data.readings[reading].dataFile);
}

bool CStudyWindow::OpenPath(const std::string& path) {
    // A handler, once set, takes over entirely: the file is not read here, and the result is true
    // whatever the handler does with the path.
    if (m_onOpenRecording) {
        m_onOpenRecording(path);
        return true;
    }
    CDataFileContent content;
    std::string error;
    if (!ReadDataFile(path, content, error)) {
        ShowError("Cannot open " + BaseName(path) + ": " + error, "Open Data File");
        return false;
    }
    auto* review = new CReviewWindow(content, BaseName(path), m_pens, this);
    // Nothing here keeps the pointer, so the window deletes itself when closed; otherwise it would
    // linger until this window is destroyed.
    review->setAttribute(Qt::WA_DeleteOnClose);
    review->show();
    return true;
}

std::string CStudyWindow::FilePrefix() const {
    // The folder is put in front as it is, so it must end in a slash or be empty. Study "A 12"
    // gives the folder followed by "study-A_12".
    return m_folder + "study-" + FileSafe(m_data.study);
}

// Returns false both when the user cancels and when writing fails; a message appears only for a
// study without readings or a failed write. The report uses the value currently chosen in the
// window.
bool CStudyWindow::SaveReport() {
    if (m_data.readings.empty()) {
        ShowError("The study has no readings to report.", "Save Report");
        return false;
    }
    CFileRequest request{"Save Report", FilePrefix() + "-report.pdf", "PDF documents (*.pdf)",
                         "pdf"};
    const std::optional<std::string> path = m_prompt.SaveAs(request);
    if (!path || path->empty()) {
        return false;
    }
    const int error = WriteStudyReport(*path, m_data, m_design, m_figures, m_value);
    if (error != 0) {
        ShowError("Cannot write " + BaseName(*path) + ": " + SystemErrorText(error), "Save Report");
        return false;
    }
    Status(QString("Report saved as %1").arg(Utf8(BaseName(*path))));
    return true;
}

// Writes two CSV files, the readings under the chosen name and the days under a name derived from
// it.
bool CStudyWindow::Export() {
    if (m_data.readings.empty()) {
        ShowError("The study has no readings to export.", "Export");
        return false;
    }
    CFileRequest request{"Export Study (readings; the days file is written beside it)",
                         FilePrefix() + "-readings.csv", "CSV files (*.csv)", "csv"};
    const std::optional<std::string> path = m_prompt.SaveAs(request);
    if (!path || path->empty()) {
        return false;
    }
    // The days file beside it: "x-readings.csv" gives "x-days.csv", "x.csv" "x-days.csv".
    std::string stem = *path;
    // The extension is matched in any letter case, so "X.CSV" gives "X-days.csv". The size tests
    // leave a name that consists of nothing but the ending as it is, so the stem does not become
    // empty.
    if (stem.size() > 4 &&
        QString::fromStdString(stem.substr(stem.size() - 4)).compare(".csv", Qt::CaseInsensitive) ==
            0) {
        stem.resize(stem.size() - 4);
    }
    if (stem.size() > 9 && stem.substr(stem.size() - 9) == "-readings") {
        stem.resize(stem.size() - 9);
    }
    const std::string daysPath = stem + "-days.csv";
    if (daysPath == *path) {
        ShowError("Choose a name other than " + BaseName(*path) + " for the readings.", "Export");
        return false;
    }
    // The user did not pick this second name in the dialog, so replacing an existing file has to
    // be asked for here. Any answer but yes ends the export before either file is written.
    if (QFileInfo::exists(QString::fromStdString(daysPath)) &&
        m_prompt.MessageBox(BaseName(daysPath) + " already exists.\nDo you want to replace it?",
                            "Export", MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        return false;
    }
    // Both texts are made before the first write, from the same data and figures.
    const std::string readings = StudyReadingsCsv(m_data, m_figures);
    const std::string days = StudyDaysCsv(m_data, m_figures);
    // The readings go first. If the days file then fails, the export ends with the new readings
    // file already in place.
    for (const auto& [file, text] : {std::pair{*path, readings}, std::pair{daysPath, days}}) {
        const int error = WriteFileAtomic(file, text.data(), text.size());
        if (error != 0) {
            ShowError("Cannot write " + BaseName(file) + ": " + SystemErrorText(error), "Export");
            return false;
        }
    }
    Status(QString("Exported to %1 and %2").arg(Utf8(BaseName(*path)), Utf8(BaseName(daysPath))));
    return true;
}

// Unlike the report and the export this does not ask for readings: an empty plot is saved with its
// axes and the words "No figures to plot".
bool CStudyWindow::SaveTrend() {
    CFileRequest request{"Save Plot", FilePrefix() + "-trend.png",
                         "PNG pictures (*.png);;PDF documents (*.pdf)", "png"};
    const std::optional<std::string> path = m_prompt.SaveAs(request);
    if (!path || path->empty()) {
        return false;
    }
    // A copy, which the drawing function then captures by value, so neither depends on the plot
    // held by the view.
    const CTrendPlot plot = m_trend->Plot();
    const QString caption = QString("Study %1   %2 over study days, one line per %3, %4 bars")
                                .arg(Utf8(m_data.study), TrendValueName(plot.value),
                                     plot.lines == TREND_GROUPS ? "group" : "animal",
                                     plot.bars == TREND_SD ? "SD" : "SEM");
    // The plot is drawn afresh at the width and height handed to the function, so fonts and lines
    // are laid out for that size. The view's size is passed along as well.
    const int error = SavePicture(
        *path, caption, [plot](QPainter& p, int w, int h) { DrawTrend(p, plot, w, h); },
        m_trend->size());
    if (error != 0) {
        ShowError("Cannot write " + BaseName(*path) + ": " + SystemErrorText(error), "Save Plot");
        return false;
    }
    Status(QString("Plot saved as %1").arg(Utf8(BaseName(*path))));
    return true;
}

void CStudyWindow::ShowError(const std::string& text, const std::string& caption) {
    m_prompt.MessageBox(text, caption, MB_OK | MB_ICONEXCLAMATION);
}

void CStudyWindow::Status(const QString& text) {
    m_status->setText(text);
}
