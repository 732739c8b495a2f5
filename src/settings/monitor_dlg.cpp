/*
 * Edits the file naming, mode and trace display choices and shows the trace colours and widths in
 * a live preview. The members hold the state: RunModal pushes them into the controls, the handlers
 * change colours and widths while the dialog is open, and accept reads the controls back. The
 * preview paints straight from the same members, so a change needs only the assignment and an
 * update. A trace colour is kept twice, as list position and as COLORREF, and code that sets one
 * with the handlers blocked must set the other too.
 */
#include "settings/monitor_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/prompt.h"
#include "settings/color_table.h"

namespace {

// A COLORREF keeps red in its low byte, so 0xF0CAA6 is red 0xA6, green 0xCA and blue 0xF0.
QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QComboBox* MakeList(int id, const QStringList& entries) {
    auto* box = new QComboBox;
    box->setObjectName(QString::number(id));
    box->addItems(entries);
    return box;
}

// Keeps the table's order, because the list position is what ColorFromIndex takes.
QStringList ColorNames() {
    QStringList names;
    for (const CColorEntry& e : kColorTable) {
        names << e.name;
    }
    return names;
}

// A list shows the member's entry; a value no entry stands for shows nothing and is kept.
void Select(QComboBox* box, int value) {
    box->setCurrentIndex(value >= 0 && value < box->count() ? value : -1);
}

void ReadBack(const QComboBox* box, int& value) {
    if (box->currentIndex() >= 0) {
        value = box->currentIndex();
    }
}

} // namespace

QRect PreviewArea(const QGroupBox& box) {
    // Below the title however large the font makes it.
    int top = std::max(16, box.contentsRect().top());
    // The box's own rectangle starts at 0, so top is used as it is: a box of 200 by 100 with its
    // contents at 20 gives an area 192 wide and 76 high from (4, 20).
    return box.rect().adjusted(4, top, -4, -4);
}

// The " Trace Image " group box: the background with one line per trace, at a third and
// at two thirds of its height.
class CMonitorDlg::CPreview : public QGroupBox {
public:
    explicit CPreview(const CMonitorDlg& dlg) : QGroupBox(" Trace Image "), m_dlg(dlg) {
        setObjectName(QString::number(IDC_MON_TRACE_IMAGE));
        setMinimumHeight(90);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base draws frame and title first; the fill then covers only the inner area.
        QGroupBox::paintEvent(event);
        QRect r = PreviewArea(*this);
        QPainter p(this);
        p.fillRect(r, ToQColor(m_dlg.m_backColor));
        int top = r.top();
        // QRect::bottom is the last row inside, so one is added to get the true height: from 20, a
        // height of 76 puts the lines at 20 + 25 = 45 and 20 + 50 = 70.
        int bottom = r.bottom() + 1;
        DrawLine(p, r, top + (bottom - top) / 3, m_dlg.m_pressColor, m_dlg.m_pressWidth);
        DrawLine(p, r, top + 2 * (bottom - top) / 3, m_dlg.m_waveColor, m_dlg.m_waveWidth);
    }

private:
    static void DrawLine(QPainter& p, const QRect& r, int y, COLORREF color, int width) {
        // The width is a list position: 0 draws 1 dot, 1 draws 2, and the mask brings other values
        // down to these two. A flat cap ends the line at its end points.
        p.setPen(QPen(ToQColor(color), (width & 1) + 1, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(r.left(), y, r.right(), y);
    }

    const CMonitorDlg& m_dlg;
};

CMonitorDlg::CMonitorDlg(IPrompt& prompt, int devIndex, QWidget* parent)
    : QDialog(parent), m_prompt(prompt) {
    setWindowTitle(QString("Tenvra7BU: ID->%1").arg(devIndex + 1));

    auto* datafile = new QGroupBox("DATAFILE");
    auto* datafileForm = new QFormLayout(datafile);
    // The order of the entries gives the stored values: for Create Datafile, 1 is "No Error".
    m_pFilename = MakeList(IDC_MON_FILENAME_TYPE, {"MMDDhhmm", "DDhhmmss", "Free"});
    m_pDatafile =
        MakeList(IDC_MON_CREATE_DATAFILE, {"Always", "No Error", "Never", "Inquire"});
    datafileForm->addRow("Filename Type", m_pFilename);
    datafileForm->addRow("Create Datafile", m_pDatafile);

    m_pTimerMode = new QCheckBox("Timer Mode");
    m_pTimerMode->setObjectName(QString::number(IDC_MON_TIMER_MODE));
    m_pTrace = new QCheckBox("TRACE");
    m_pTrace->setObjectName(QString::number(IDC_MON_TRACE));
    auto* modes = new QHBoxLayout;
    modes->addWidget(m_pTimerMode);
    modes->addWidget(m_pTrace);
    modes->addStretch();

    auto* display = new QGroupBox("DISPLAY");
    auto* displayLayout = new QVBoxLayout(display);
    auto* backRow = new QHBoxLayout;
    backRow->addWidget(new QLabel("Background Color"));
    m_pBackground = new QButtonGroup(this);
    const struct {
        int id;
        const char* text;
    } backs[] = {{IDC_MON_BACK_WHITE, "White"},
                 {IDC_MON_BACK_BLACK, "Black"},
                 {IDC_MON_BACK_TABLE, "Color Table"}};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(backs[i].text);
        radio->setObjectName(QString::number(backs[i].id));
        // Ids 0 to 2 are the values m_backColorNo takes.
        m_pBackground->addButton(radio, i);
        backRow->addWidget(radio);
    }
    backRow->addStretch();
    displayLayout->addLayout(backRow);

    auto* traces = new QGridLayout;
    traces->addWidget(new QLabel("Wave Trace"), 0, 0, 1, 3);
    m_pPressColor = MakeList(IDC_MON_PRESS_COLOR, ColorNames());
    m_pPressWidth = MakeList(IDC_MON_PRESS_WIDTH, {"1 dot", "2 dot"});
    m_pOscColor = MakeList(IDC_MON_OSC_COLOR, ColorNames());
    m_pOscWidth = MakeList(IDC_MON_OSC_WIDTH, {"1 dot", "2 dot"});
    traces->addWidget(new QLabel("Press"), 1, 0);
    traces->addWidget(m_pPressColor, 1, 1);
    traces->addWidget(m_pPressWidth, 1, 2);
    traces->addWidget(new QLabel("Osc."), 2, 0);
    traces->addWidget(m_pOscColor, 2, 1);
    traces->addWidget(m_pOscWidth, 2, 2);
    traces->setColumnStretch(1, 1);
    displayLayout->addLayout(traces);
    m_pPreview = new CPreview(*this);
    displayLayout->addWidget(m_pPreview);

    auto* buttons = new QDialogButtonBox;
    QPushButton* def = buttons->addButton("Default", QDialogButtonBox::ResetRole);
    def->setObjectName(QString::number(IDC_MON_DEFAULT));
    // "Default" throws every choice away: Enter must never reach it, even when it has the focus.
    def->setAutoDefault(false);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName(QString::number(IDCANCEL));
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CMonitorDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMonitorDlg::reject);
    // ResetRole raises neither accepted nor rejected, so Default needs its own connection and
    // leaves the dialog open.
    connect(def, &QPushButton::clicked, this, &CMonitorDlg::OnDefault);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(datafile);
    layout->addLayout(modes);
    layout->addWidget(display);
    layout->addWidget(buttons);

    auto preview = [this] { m_pPreview->update(); };
    // Only the colour follows the list at once; m_pressColorNo waits for ReadControls.
    connect(m_pPressColor, &QComboBox::currentIndexChanged, this, [this, preview](int i) {
        m_pressColor = ColorFromIndex(i);
        preview();
    });
    connect(m_pPressWidth, &QComboBox::currentIndexChanged, this, [this, preview](int i) {
        // Position -1 means nothing is selected and must not become a width.
        if (i >= 0) {
            m_pressWidth = i;
        }
        preview();
    });
    connect(m_pOscColor, &QComboBox::currentIndexChanged, this, [this, preview](int i) {
        m_waveColor = ColorFromIndex(i);
        preview();
    });
    connect(m_pOscWidth, &QComboBox::currentIndexChanged, this, [this, preview](int i) {
        if (i >= 0) {
            m_waveWidth = i;
        }
        preview();
    });
    // clicked comes from the user and not from setChecked, so PushToControls can select a
    // background without running these handlers or opening the colour chooser.
    connect(m_pBackground->button(0), &QAbstractButton::clicked, this, [this, preview] {
        m_backColor = 0xFFFFFF;
        m_backColorNo = 0;
        preview();
    });
    connect(m_pBackground->button(1), &QAbstractButton::clicked, this, [this, preview] {
        m_backColor = 0x000000;
        m_backColorNo = 1;
        preview();
    });
    // clicked comes again when the button is already selected, so another colour can be picked.
    connect(m_pBackground->button(2), &QAbstractButton::clicked, this,
            &CMonitorDlg::OnColorTable);
}

CMonitorDlg::~CMonitorDlg() = default;

int CMonitorDlg::RunModal() {
    // PushToControls blocks the list handlers, so the colours are set here from their positions; a
    // position outside the table shows an empty list and draws entry 0, Blue. m_backColor is left
    // alone, as choice 2 names no fixed colour.
    PushToControls();
    // The trace colours always follow their lists.
    m_pressColor = ColorFromIndex(m_pressColorNo);
    m_waveColor = ColorFromIndex(m_waveColorNo);
    m_pPreview->update();
    return m_prompt.RunModal(*this);
}

void CMonitorDlg::PushToControls() {
    // Filling the lists must not run their handlers, which would move the colours.
    const QSignalBlocker blocks[] = {QSignalBlocker(m_pPressColor), QSignalBlocker(m_pPressWidth),
                                     QSignalBlocker(m_pOscColor), QSignalBlocker(m_pOscWidth)};
    Select(m_pFilename, m_filenameType);
    Select(m_pDatafile, m_outputFile);
    Select(m_pPressColor, m_pressColorNo);
    Select(m_pPressWidth, m_pressWidth);
    Select(m_pOscColor, m_waveColorNo);
    Select(m_pOscWidth, m_waveWidth);
    // Only bit 0 counts: a mode of 3 shows as checked and comes back as 1 after OK.
    m_pTimerMode->setChecked(m_timerMode & 1);
    m_pTrace->setChecked(m_traceMode & 1);
    QAbstractButton* back = m_pBackground->button(m_backColorNo);
    if (back) {
        back->setChecked(true);
    } else if (m_pBackground->checkedButton()) {
        // A choice no button stands for: none selected, the value kept.
        m_pBackground->setExclusive(false);
        // An exclusive group would refuse to clear its checked button.
        m_pBackground->checkedButton()->setChecked(false);
        m_pBackground->setExclusive(true);
    }
}

void CMonitorDlg::ReadControls() {
    ReadBack(m_pFilename, m_filenameType);
    ReadBack(m_pDatafile, m_outputFile);
    ReadBack(m_pPressColor, m_pressColorNo);
    ReadBack(m_pPressWidth, m_pressWidth);
    ReadBack(m_pOscColor, m_waveColorNo);
    ReadBack(m_pOscWidth, m_waveWidth);
    m_timerMode = m_pTimerMode->isChecked() ? 1 : 0;
    m_traceMode = m_pTrace->isChecked() ? 1 : 0;
    if (m_pBackground->checkedId() >= 0) {
        m_backColorNo = m_pBackground->checkedId();
    }
}

void CMonitorDlg::OnDefault() {
    m_filenameType = 0;
    m_outputFile = 1;
    m_timerMode = 0;
    m_traceMode = 0;
    m_backColorNo = 0;
    // Position 6 is Gray and 0 is Blue; the colours set after PushToControls must match them,
    // since the blocked handlers do not run.
    m_pressColorNo = 6;
    m_pressWidth = 0;
    m_waveColorNo = 0;
    m_waveWidth = 1;
    PushToControls();
    m_backColor = 0xFFFFFF;
    m_pressColor = 0x808080;
    m_waveColor = 0xFF0000;
    m_pPreview->update();
}

void CMonitorDlg::OnColorTable() {
    // A cancelled chooser keeps the colour; the button stays selected.
    if (std::optional<COLORREF> chosen = m_prompt.ChooseColor(0x000000)) {
        // Drops the high byte, which holds no colour.
        m_backColor = *chosen & 0xFFFFFF;
    }
    m_pPreview->update();
}

void CMonitorDlg::accept() {
    // Comes before the base call, so the members are up to date when the run ends; Cancel goes to
    // reject and skips this.
    ReadControls();
    QDialog::accept();
}
