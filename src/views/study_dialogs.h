#pragma once
// The Study window's dialogs: the reason for a change, an animal's group, the rules, and the
// readings of one animal's day. Each change the user makes asks for a reason (which may stay
// empty), since every change is kept with who, when and why.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "study/study_figures.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;

// Asks for the reason of a change; the line edit is named "reason".
class CStudyReasonDlg : public QDialog {
public:
    CStudyReasonDlg(const QString& title, const QString& change, QWidget* parent = nullptr);
    std::string Reason() const;

private:
    QLineEdit* m_reason = nullptr;
};

// The group of an animal: an editable list of the study's groups and "(none)" (named
// "group"), and the reason ("reason").
class CStudyGroupDlg : public QDialog {
public:
    CStudyGroupDlg(const std::string& animal, const std::string& group,
                   const std::vector<std::string>& groups, QWidget* parent = nullptr);
    // The group chosen, "(none)" for none (an empty text counts as none).
    std::string Group() const;
    std::string Reason() const;

private:
    QComboBox* m_group = nullptr;
    QLineEdit* m_reason = nullptr;
};

// The rules of a study, each switchable with its numbers, and "Published Preset"; the
// controls are named after the rule items ("range", "rangeLow", "sd", "sdK", ...).
class CStudyRulesDlg : public QDialog {
public:
    CStudyRulesDlg(const CStudyRules& rules, QWidget* parent = nullptr);
    CStudyRules Rules() const;
    void SetRules(const CStudyRules& rules);
    std::string Reason() const;

private:
    QSpinBox* m_training = nullptr;
    QComboBox* m_judged = nullptr;
    QCheckBox* m_error = nullptr;
    QCheckBox* m_preliminary = nullptr;
    QCheckBox* m_excluded = nullptr;
    QCheckBox* m_range = nullptr;
    QSpinBox* m_low = nullptr;
    QSpinBox* m_high = nullptr;
    QCheckBox* m_sd = nullptr;
    QDoubleSpinBox* m_k = nullptr;
    QCheckBox* m_dayMin = nullptr;
    QSpinBox* m_dayReadings = nullptr;
    QCheckBox* m_animalMin = nullptr;
    QSpinBox* m_animalDays = nullptr;
    QLineEdit* m_reason = nullptr;
};

// One animal's day: each reading with its values, flags and the rules that rejected it. A
// reading with a data file opens it (the handler gets the reading's index in the study).
class CStudyDayWindow : public QWidget {
public:
    CStudyDayWindow(const CStudyData& data, const CStudyFigures& figures, const std::string& animal,
                    int day, QWidget* parent = nullptr);
    void SetOpenHandler(std::function<void(std::size_t)> handler) { m_onOpen = std::move(handler); }
    int Rows() const;
    QString CellText(int row, int column) const;
    // Opens the recording of the row, as a double-click does; false when it has no file.
    bool OpenRow(int row);

private:
    std::vector<std::size_t> m_readings; // study reading index per row
    std::vector<std::string> m_files;
    QTableWidget* m_table = nullptr;
    std::function<void(std::size_t)> m_onOpen;
};
