#pragma once
// The "Study" window: a study of the store by animal and day. A table of animals by day
// (per cell the valid and total readings and the mean ± SD of the value chosen), each
// animal's result and group, each group's mean ± SEM and n, and the trend over the study's
// days. Groups, day marks and rules are changed here; each change is an event in the store
// with the user, the time and a reason, and what the window shows is what the store's
// events say (it reads the store again after every change, so another PC's changes show
// too; the source reads only the rows added since).
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "study/study_figures.h"
#include "views/recording_picture.h"

class IPrompt;
class QComboBox;
class QLabel;
class QTableWidget;
class CStudyDayWindow;
class CStudyTrendView;

class CStudyWindow : public QWidget {
public:
    // source and prompt must outlive the window; folder is where files are offered to be
    // saved (ends in "/").
    CStudyWindow(IStudySource& source, IPrompt& prompt, const CRecordingPens& pens,
                 const std::string& folder, QWidget* parent = nullptr);

    // The store's studies again, keeping the one shown when it is still there (else the
    // first); false with a message shown when the store cannot be read.
    bool ReloadStudies();
    // Shows the study: its readings and events read from the store, the figures computed.
    bool OpenStudy(const std::string& study);
    // The study shown read again from the store.
    bool Reload();
    // SV_SBP, SV_MBP, SV_DBP or SV_RATE in the table, the group table and the trend.
    void SetValue(int value);
    void SetTrendLines(int lines, int bars);

    // The recording of a reading is opened by the handler (the frame's Open Data File); with
    // none set the window opens a review window of its own.
    void SetOpenRecordingHandler(std::function<void(const std::string& path)> handler) {
        m_onOpenRecording = std::move(handler);
    }

    // What is shown, for tests and the report.
    std::vector<std::string> Studies() const { return m_studies; }
    std::string Study() const { return m_data.study; }
    const CStudyData& Data() const { return m_data; }
    const CStudyDesign& Design() const { return m_design; }
    const CStudyFigures& Figures() const { return m_figures; }
    int Value() const { return m_value; }
    int AnimalRows() const;
    int AnimalColumns() const; // animal, group, one per study day, result
    QString AnimalCellText(int row, int column) const;
    QString AnimalHeaderText(int column) const;
    int GroupRows() const;
    QString GroupCellText(int row, int column) const;
    QString StatusText() const;
    QString RulesText() const;
    CStudyTrendView* Trend() const { return m_trend; }

    // The user's actions, as the controls do them (each asks through the prompt service).
    bool AssignGroup(int row);
    bool MarkDay(int row, int column, EDayMark mark);
    bool EditRules();
    CStudyDayWindow* OpenDay(int row, int column);
    bool OpenRecording(std::size_t reading);
    bool SaveReport();
    bool Export();
    bool SaveTrend();

private:
    bool Change(const std::vector<CDesignEvent>& events, const std::string& reason);
    bool OpenPath(const std::string& path);
    void Compute();
    void FillTables();
    void FillTrend();
    int DayOfColumn(int column) const; // -1 when not a day column
    void ShowError(const std::string& text, const std::string& caption);
    void Status(const QString& text);
    std::string FilePrefix() const;

    IStudySource& m_source;
    IPrompt& m_prompt;
    CRecordingPens m_pens;
    std::string m_folder;
    std::vector<std::string> m_studies;
    CStudyData m_data;
    CStudyDesign m_design;
    CStudyFigures m_figures;
    int m_value = SV_SBP;
    int m_lines = 1; // ETrendLines
    int m_bars = 1;  // ETrendBars
    bool m_filling = false;
    QComboBox* m_study = nullptr;
    QComboBox* m_valueBox = nullptr;
    QComboBox* m_linesBox = nullptr;
    QComboBox* m_barsBox = nullptr;
    QLabel* m_rules = nullptr;
    QLabel* m_status = nullptr;
    QTableWidget* m_animals = nullptr;
    QTableWidget* m_groups = nullptr;
    CStudyTrendView* m_trend = nullptr;
    std::function<void(const std::string&)> m_onOpenRecording;
};
