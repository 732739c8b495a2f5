/*
 * Builds the whole About box in the constructor: the labels are made and laid out first, then
 * filled with their texts. The software and legal lines are also kept as strings for the header's
 * accessors, while DeviceVersionText reads its label back and so returns the prefix along with the
 * version.
 */
#include "app/about_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/app_icon.h"
#include "platform/prompt.h"

namespace {

// The control id becomes the object name as decimal text, so IDC_ABOUT_VERSION is found as "1000".
// The parent owns the label.
QLabel* MakeLabel(QWidget* parent, int id, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    // Version texts are worth copying into a lab notebook or a support request.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

CAboutDlg::CAboutDlg(const std::string& pcVersionText, const std::string& monitorVersionText,
                     QWidget* parent, const std::string& modulePath, std::uint16_t systemLanguage)
    : QDialog(parent) {
    setWindowTitle("About Tenvra7BU");

    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIconPixmap(32, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_pDeviceVersion = MakeLabel(this, IDC_ABOUT_DEVICE_VERSION, "Device Version ");
    m_pVersion = MakeLabel(this, IDC_ABOUT_VERSION, {});
    m_pLegal = MakeLabel(this, IDC_ABOUT_LEGAL, {});
    auto* licence = MakeLabel(this, IDC_ABOUT_LICENCE, ABOUT_LICENCE_TEXT);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    // The icon spans rows 0 to 4. Row 4 holds no text and takes the spare height, which keeps the
    // four lines together at the top.
    grid->addWidget(icon, 0, 0, 5, 1);
    grid->addWidget(m_pDeviceVersion, 0, 1);
    grid->addWidget(m_pVersion, 1, 1);
    grid->addWidget(m_pLegal, 2, 1);
    grid->addWidget(licence, 3, 1);
    grid->addWidget(ok, 0, 2, Qt::AlignTop);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 200);
    // The dialog is held at its size hint, so it still fits the texts set below, after the layout
    // is made, and the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    CVersionInfo info(modulePath, systemLanguage);
    info.Read();
    m_strVersion = QString::fromStdString("Software: " + pcVersionText);
    m_strLegal = QString::fromStdString(info.Lookup("LegalCopyright"));

    // The label already holds the prefix, so "1.2" gives "Device Version 1.2" and an empty version
    // leaves the prefix alone.
    m_pDeviceVersion->setText(m_pDeviceVersion->text() +
                              QString::fromStdString(monitorVersionText));
    m_pVersion->setText(m_strVersion);
    m_pLegal->setText(m_strLegal);
}

QString CAboutDlg::DeviceVersionText() const {
    return m_pDeviceVersion->text();
}
