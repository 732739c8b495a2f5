#pragma once
// The About box: the program's version, the legal line of its version block, the program's
// licence and the version of the monitor connected last.
#include <QDialog>
#include <QString>
#include <string>

#include "app/version_info.h"

class QLabel;

// Control ids, also the controls' object names.
constexpr int IDC_ABOUT_VERSION = 1000;
constexpr int IDC_ABOUT_LEGAL = 1001;
constexpr int IDC_ABOUT_DEVICE_VERSION = 1002;
constexpr int IDC_ABOUT_LICENCE = 1003;

// The licence line under the legal line.
constexpr const char* ABOUT_LICENCE_TEXT =
    "Free software under the GNU General Public License, version 3 or later";

class CAboutDlg : public QDialog {
public:
    // modulePath and systemLanguage choose the version block read for the legal line.
    CAboutDlg(const std::string& pcVersionText, const std::string& monitorVersionText,
              QWidget* parent = nullptr, const std::string& modulePath = OwnModulePath(),
              std::uint16_t systemLanguage = SystemDefaultLangId());

    QString DeviceVersionText() const;
    const QString& VersionLine() const { return m_strVersion; }
    const QString& LegalLine() const { return m_strLegal; }

private:
    QLabel* m_pDeviceVersion;
    QLabel* m_pVersion;
    QLabel* m_pLegal;
    QString m_strVersion;
    QString m_strLegal;
};
