#pragma once
// The small dialog "Exclude from Statistics" asks with: why the measurement is left out (or
// taken in again), optional, kept in the study record with the user and the time.
#include <QDialog>
#include <QString>

class QLineEdit;

class CReasonDlg : public QDialog {
public:
    // excluded: the row is being left out (else taken in again); what names the row for the
    // user ("Measurement 12, 14:03:07").
    CReasonDlg(bool excluded, const QString& what, QWidget* parent = nullptr);
    QString Reason() const;
    QLineEdit* ReasonEdit() const { return m_reason; }

private:
    QLineEdit* m_reason = nullptr;
};
