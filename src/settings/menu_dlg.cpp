/*
 * Turns the monitor's settings words into controls and, on OK, back into words. The constructor
 * works on copies: it places the sliders first and connects them afterwards, so that placing them
 * does not count as a user's move. While the dialog is open the slider handlers update the labels
 * and m_setPoint at once; the other edits stay in the controls until accept rebuilds m_result from
 * m_menu. Out-of-range PRESS, SENSE, AUTO-S and TYPE words pass through unchanged while their
 * controls are left alone.
 */
#include "settings/menu_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <algorithm>
#include <vector>
#include <QVBoxLayout>

#include "platform/prompt.h"

namespace {

constexpr int PRESS_MIN = 1; // position = PRESS word + 1
constexpr int PRESS_MAX = 26;
constexpr int TEMP_MAX = 22;        // positions 0 and 1 are OFF, p >= 2 is 290 + 5 p
constexpr std::int16_t TEMP_LOW = 300; // lower reported set-points mean OFF

QString PressText(int word) {
    return QString::number(PressToMmHg(word));
}

QString TempText(std::int16_t setPoint) {
    return QString::asprintf("%.1f", setPoint * 0.1);
}

QSlider* MakeSlider(int id, int lo, int hi, int tick) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setObjectName(QString::number(id));
    s->setRange(lo, hi);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(tick);
    s->setPageStep(tick);
    // Wide enough that the close scale texts OFF and 30 stand apart.
    s->setMinimumWidth(s->fontMetrics().horizontalAdvance(QString(48, u'0')));
    return s;
}

// The scale texts under a slider, each centred under the place of its value.
class CSliderScale : public QWidget {
public:
    // The marks are copied into a vector because the array behind an initializer_list does not
    // outlive the call; the texts are kept as pointers and must live as long as the widget, as
    // string literals do.
    CSliderScale(QSlider* slider, std::initializer_list<std::pair<int, const char*>> marks)
        : m_pSlider(slider), m_marks(marks) {
        setMinimumHeight(fontMetrics().height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(m_pSlider->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        // The handle's centre travels over the slider's width less one handle. On a slider 200
        // wide with a handle of 20, PRESS position 11 of 1..26 lies 180 * 10 / 25 = 72 along, so
        // its centre is at 10 + 72 = 82.
        int handle = m_pSlider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, m_pSlider);
        int span = m_pSlider->width() - handle;
        for (auto [value, text] : m_marks) {
            int centre = handle / 2 + QStyle::sliderPositionFromValue(m_pSlider->minimum(),
                                                                      m_pSlider->maximum(), value,
                                                                      span);
            int w = fontMetrics().horizontalAdvance(text);
            // Holds the end texts inside the widget: with a centre of 10, a text 24 wide would
            // start at -2 and is moved to 0.
            int x = std::clamp(centre - w / 2, 0, width() - w);
            p.drawText(x, fontMetrics().ascent(), text);
        }
    }

private:
    QSlider* m_pSlider;
    std::vector<std::pair<int, const char*>> m_marks;
};

// The slider above its scale texts.
QWidget* WithScale(QSlider* slider, std::initializer_list<std::pair<int, const char*>> marks) {
    // The shared column gives slider and scale the same left edge and width, which the scale's
    // painting relies on.
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(slider);
    v->addWidget(new CSliderScale(slider, marks));
    return box;
}

QCheckBox* MakeCheck(int id, const char* text, std::int16_t word) {
    auto* c = new QCheckBox(text);
    c->setObjectName(QString::number(id));
    // Any word but 0 shows as checked and is written back as 1 on OK.
    c->setChecked(word != 0);
    return c;
}

// The entry the monitor's word stands for; a word no entry stands for shows as "?" and comes
// back unchanged unless the user picks an entry.
void SelectWord(QComboBox* box, std::int16_t word) {
    // Positions serve as words, so the fixed entries must all be added first. SENSE has 0..7: a
    // word of 9 adds "?" at position 8, which ReadWord must not take for a word.
    if (word >= 0 && word < box->count()) {
        box->setCurrentIndex(word);
        return;
    }
    box->addItem("?");
    box->setCurrentIndex(box->count() - 1);
}

void ReadWord(const QComboBox* box, std::int16_t& word) {
    if (box->currentText() != "?") {
        word = static_cast<std::int16_t>(box->currentIndex());
    }
}

QButtonGroup* MakeRadios(QWidget* owner, QHBoxLayout* row,
                         std::initializer_list<std::pair<int, const char*>> buttons,
                         std::int16_t word) {
    // The group, not the parent widget, makes the buttons exclusive, so the TYPE and SPEED rows do
    // not disturb each other. A button's id is its place in the list, and a word with no button
    // leaves all unchecked.
    auto* group = new QButtonGroup(owner);
    int index = 0;
    for (auto [id, text] : buttons) {
        auto* r = new QRadioButton(text);
        r->setObjectName(QString::number(id));
        group->addButton(r, index++);
        row->addWidget(r);
    }
    row->addStretch();
    if (QAbstractButton* b = group->button(word)) {
        b->setChecked(true);
    }
    return group;
}

} // namespace

CMenuDlg::CMenuDlg(IPrompt& prompt, const MenuSettings& menu, const DeviceStatus& status,
                   int devIndex, QWidget* parent)
    : QDialog(parent), m_prompt(prompt), m_menu(menu), m_result(menu),
      m_setPoint(status.setPoint) {
    setWindowTitle(QString("Tenvra7BU: ID->%1").arg(devIndex + 1));
    const std::int16_t* w = m_menu.words;

    m_pPressLabel = new QLabel;
    m_pPressLabel->setObjectName(QString::number(IDC_MENU_PRESS_LABEL));
    m_pPress = MakeSlider(IDC_MENU_PRESS, PRESS_MIN, PRESS_MAX, 10);
    // A word beyond the scale sits at its nearer end but is shown and kept as reported.
    m_pPress->setValue(w[MENU_PRESS] + 1);
    m_pPressLabel->setText(PressText(w[MENU_PRESS]));
    // Connected after setValue, since a call of OnPressMoved would set m_bPressMoved and let
    // accept overwrite an off-scale word.
    connect(m_pPress, &QSlider::valueChanged, this, &CMenuDlg::OnPressMoved);

    m_pTempLabel = new QLabel;
    m_pTempLabel->setObjectName(QString::number(IDC_MENU_TEMP_LABEL));
    m_pTemp = MakeSlider(IDC_MENU_TEMP, 0, TEMP_MAX, 5);
    // With a heater, a reported 280 becomes HEATER_OFF; without one the reported value is kept and
    // the label stays empty.
    if (status.heaterPresent) {
        if (m_setPoint < TEMP_LOW) {
            m_setPoint = HEATER_OFF;
        }
        PlaceTemp(m_setPoint);
    } else {
        m_pTemp->setEnabled(false);
    }
    connect(m_pTemp, &QSlider::valueChanged, this, &CMenuDlg::OnTempMoved);

    m_pSense = new QComboBox;
    m_pSense->setObjectName(QString::number(IDC_MENU_SENSE));
    for (int i = 0; i <= 7; ++i) {
        m_pSense->addItem(QString::asprintf("%3d", i));
    }
    SelectWord(m_pSense, w[MENU_SENSE]);
    m_pAutoS = new QComboBox;
    m_pAutoS->setObjectName(QString::number(IDC_MENU_AUTO_S));
    m_pAutoS->addItem(" OFF");
    for (int i = 1; i <= 10; ++i) {
        m_pAutoS->addItem(QString::asprintf("%3d", i));
    }
    SelectWord(m_pAutoS, w[MENU_AUTO_S]);

    m_pAutoP = MakeCheck(IDC_MENU_AUTO_P, "AUTO-P", w[MENU_AUTO_P]);
    m_pDbp = MakeCheck(IDC_MENU_DBP, "DBP", w[MENU_DBP]);
    m_pSound = MakeCheck(IDC_MENU_SOUND, "SOUND", w[MENU_SOUND]);
    m_pTime = MakeCheck(IDC_MENU_TIME, "TIME", w[MENU_TIME]);
    m_pPrint = MakeCheck(IDC_MENU_PRINT, "PRINT", w[MENU_PRINT]);
    m_pUsb = MakeCheck(IDC_MENU_USB, "USB", w[MENU_USB]);
    // Disabled but still read by accept, so these two come back as 0 or 1 by what was reported.
    m_pPrint->setEnabled(false);
    m_pUsb->setEnabled(false);
    auto* checks = new QGridLayout;
    QCheckBox* order[] = {m_pAutoP, m_pDbp, m_pSound, m_pTime, m_pPrint, m_pUsb};
    for (int i = 0; i < 6; ++i) {
        checks->addWidget(order[i], i / 3, i % 3);
    }

    auto* speedRow = new QHBoxLayout;
    m_pSpeed = MakeRadios(this, speedRow,
                          {{IDC_MENU_SPEED_1, "1"}, {IDC_MENU_SPEED_2, "2"}, {IDC_MENU_SPEED_3, "3"}},
                          w[MENU_SPEED]);
    auto* speedLabel = new QLabel("SPEED :");
    for (QAbstractButton* b : m_pSpeed->buttons()) {
        b->setEnabled(false);
        b->setVisible(false);
    }
    speedLabel->setVisible(false);
    auto* typeRow = new QHBoxLayout;
    m_pType = MakeRadios(this, typeRow,
                         {{IDC_MENU_MOUSE, "MOUSE"}, {IDC_MENU_RAT, "RAT"}, {IDC_MENU_OTHER, "OTHER"}},
                         w[MENU_TYPE]);

    auto* form = new QFormLayout;
    form->addRow("PRESS", m_pPressLabel);
    // Marks are slider positions: 11 gives 10 * 11 + 90 = 200. On TEMP, 12 gives 290 + 60 = 350,
    // which is 35 degrees.
    form->addRow(WithScale(m_pPress, {{1, "100"}, {11, "200"}, {21, "300"}, {26, "350"}}));
    form->addRow("TEMP", m_pTempLabel);
    form->addRow(WithScale(m_pTemp, {{0, "OFF"}, {2, "30"}, {12, "35"}, {22, "40"}}));
    form->addRow("SENSE :", m_pSense);
    form->addRow("AUTO-S :", m_pAutoS);
    form->addRow("Select ON/OFF :", checks);
    form->addRow(speedLabel, speedRow);
    form->addRow("TYPE :", typeRow);
    // The form finds the row by its layout, so this must follow addRow.
    form->setRowVisible(speedRow, false);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName(QString::number(IDOK));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName(QString::number(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, &CMenuDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMenuDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

CMenuDlg::~CMenuDlg() = default;

int CMenuDlg::RunModal() {
    return m_prompt.RunModal(*this);
}

void CMenuDlg::PlaceTemp(std::int16_t setPoint) {
    // Keeps setValue from reaching OnTempMoved, which would replace a reported 312 by 310. A
    // set-point of 420 asks for position 26, stops at 22, and still reads 42.0.
    const QSignalBlocker block(m_pTemp);
    if (setPoint >= TEMP_LOW) {
        // The set-point stays as reported where the position rounds it (312 sits at 31.0).
        m_pTemp->setValue((setPoint - TEMP_LOW) / 5 + 2);
        m_pTempLabel->setText(TempText(setPoint));
    } else {
        m_pTemp->setValue(0);
        m_pTempLabel->setText("OFF");
    }
}

void CMenuDlg::OnPressMoved(int position) {
    m_bPressMoved = true;
    m_pPressLabel->setText(QString::number(10 * position + 90));
}

void CMenuDlg::OnTempMoved(int position) {
    // Position 1 would be 295, below TEMP_LOW, so it means OFF like 0.
    if (position < 2) {
        m_setPoint = HEATER_OFF;
        m_pTempLabel->setText("OFF");
    } else {
        m_setPoint = static_cast<std::int16_t>(290 + 5 * position);
        m_pTempLabel->setText(TempText(m_setPoint));
    }
}

void CMenuDlg::accept() {
    // Starts again from the reported block, so words not written below keep their values.
    m_result = m_menu;
    std::int16_t* w = m_result.words;
    // A PRESS word beyond the scale comes back as reported until the slider is moved.
    if (m_bPressMoved) {
        // Position 9, shown as 180, is word 8.
        w[MENU_PRESS] = static_cast<std::int16_t>(m_pPress->value() - 1);
    }
    ReadWord(m_pSense, w[MENU_SENSE]);
    ReadWord(m_pAutoS, w[MENU_AUTO_S]);
    w[MENU_AUTO_P] = m_pAutoP->isChecked() ? 1 : 0;
    w[MENU_DBP] = m_pDbp->isChecked() ? 1 : 0;
    w[MENU_USB] = m_pUsb->isChecked() ? 1 : 0;
    w[MENU_PRINT] = m_pPrint->isChecked() ? 1 : 0;
    w[MENU_SOUND] = m_pSound->isChecked() ? 1 : 0;
    // No checked button means the reported TYPE had none and the user picked none; the word stays.
    if (m_pType->checkedId() >= 0) {
        w[MENU_TYPE] = static_cast<std::int16_t>(m_pType->checkedId());
    }
    w[MENU_TIME] = m_pTime->isChecked() ? 1 : 0;
    QDialog::accept();
}
