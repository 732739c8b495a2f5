/*
 * Keeps the pane as a backing image: layouts and single lines are drawn into the image, and a
 * paint merely copies it to the widget. Invalidate and a newly made image set m_layoutPending, and
 * Image() then draws the whole layout from the document before handing the image out. Messages run
 * through OnMessage's table to the Show functions; the single-line ones erase a strip and write
 * over it without touching that flag, so a line drawn while a layout is pending is replaced at the
 * next paint. EnsureImage has to come before drawing, because the helpers do nothing on a null
 * image.
 */
#include "views/information_view.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "data/tenvra_doc.h"
#include "platform/ids.h"
#include "views/backing_image.h"
#include "views/pane_host.h"
#include "views/pane_keys.h"

namespace {

struct CFontStyle {
    int points;
    int weight;
};

// Small leaves the switch and shares the final return, so a value outside the enumeration also
// gets the small style.
CFontStyle StyleOf(CInfoFont font) {
    switch (font) {
    case CInfoFont::Large:
        return {20, 800};
    case CInfoFont::Medium:
        return {14, 800};
    case CInfoFont::Small:
        break;
    }
    return {8, 400};
}

QString FixedFamily() {
    // The font database is searched on the first call and the answer kept for the life of the
    // program. That call needs the application object to exist already, as Qt's font database
    // does.
    static const QString family = [] {
        const QString wanted = QStringLiteral("Courier New");
        if (QFontDatabase::families().contains(wanted)) {
            return wanted;
        }
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

} // namespace

QFont InfoFontOf(CInfoFont font) {
    const CFontStyle style = StyleOf(font);
    QFont f(FixedFamily());
    // The hint and the fixed pitch ask for a monospaced substitute if the family can't be matched;
    // blank-padded texts line up only when every character has the same width.
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSize(style.points);
    f.setWeight(static_cast<QFont::Weight>(style.weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

CInformationView::CInformationView(CTenvraDoc& doc, IDeviceStateSource* state,
                                   IPaneCommands* commands, IPaneMouse* mouse, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_state(state), m_commands(commands), m_mouse(mouse),
      m_fontLarge(InfoFontOf(CInfoFont::Large)), m_fontMedium(InfoFontOf(CInfoFont::Medium)),
      m_fontSmall(InfoFontOf(CInfoFont::Small)) {
    // Qt no longer clears the background before a paint, so paintEvent must cover every exposed
    // pixel itself, even when there is no image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is held, and ForwardMouseMove would
    // miss plain hovering.
    setMouseTracking(true);
    // lineSpacing() includes the leading that InfoLinePositions expects in its argument; height()
    // leaves it out. The metrics are taken once, so the line positions stay fixed for the life of
    // the pane.
    m_largeHeight = QFontMetrics(m_fontLarge).lineSpacing();
    m_mediumHeight = QFontMetrics(m_fontMedium).height();
    m_lines = InfoLinePositions(m_largeHeight);
}

CInformationView::~CInformationView() = default;

QSize CInformationView::sizeHint() const {
    return QSize(INFO_PANE_WIDTH, INFO_PANE_HEIGHT);
}

// Several calls before the next paint cost one layout, since the flag is simply set again and Qt
// merges the update requests.
void CInformationView::Invalidate() {
    m_layoutPending = true;
    update();
}

CInfoValues CInformationView::Values() const {
    CInfoValues v;
    v.resultError = m_doc.ResultError();
    v.resultRate = m_doc.ResultRate();
    v.resultSbp = m_doc.ResultSBP();
    v.resultMbp = m_doc.ResultMBP();
    v.resultDbp = m_doc.ResultDBP();
    v.resultTime = m_doc.ResultStampText();
    v.dbpShown = m_doc.DbpEnabled() != 0;
    v.pressure = m_doc.CurrentPressure();
    v.heaterPresent = DecodeStatusRecord(m_doc.m_heaterStatus).heaterPresent;
    v.temperature = m_doc.Temperature();
    v.belowSetPoint = m_doc.BelowSetPoint();
    v.sense = m_doc.ReportedSense();
    return v;
}

// A widget without area keeps the image it has, which may be null. A replaced image starts out
// blank, so the pending flag has to be set or the pane would stay grey.
void CInformationView::EnsureImage() {
    const QSize size = this->size();
    if (size.isEmpty() || BackingFits(m_image, size, devicePixelRatioF())) {
        return;
    }
    m_image = MakeBackingImage(size, devicePixelRatioF());
    m_image.fill(m_backColor);
    m_layoutPending = true;
}

// Draws over what is there without erasing or asking for a repaint; callers clear the area first
// and see to the update.
void CInformationView::DrawTexts(const std::vector<CInfoText>& texts) {
    if (m_image.isNull()) {
        return;
    }
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const CInfoText& t : texts) {
        const QFont& font = t.font == CInfoFont::Large    ? m_fontLarge
                            : t.font == CInfoFont::Medium ? m_fontMedium
                                                          : m_fontSmall;
        painter.setFont(font);
        painter.setPen(t.highlight ? m_highlightColor : m_textColor);
        const int line = std::clamp(t.line, 0, INFO_LINES - 1);
        // Lines are given by their top edge, as the text is placed.
        const int baseline = m_lines.y[line] + QFontMetrics(font).ascent();
        painter.drawText(t.value ? INFO_VALUE_X : INFO_LABEL_X, baseline,
                         QString::fromLatin1(t.text.c_str()));
    }
}

void CInformationView::FillStrip(int y, int height) {
    if (m_image.isNull()) {
        return;
    }
    // Clipped to the widget, so a pane smaller than its nominal size doesn't schedule a repaint
    // outside itself. The repaint happens later, so text drawn right after this call is included
    // in it.
    const QRect strip = QRect(0, y, INFO_PANE_WIDTH, height).intersected(rect());
    QPainter painter(&m_image);
    painter.fillRect(strip, m_backColor);
    update(strip);
}

void CInformationView::DrawLayout(CInfoLayoutKind kind) {
    EnsureImage();
    // Cleared after EnsureImage, which may just have set it. Clearing it with a null image loses
    // nothing, because making the image later sets it again.
    m_layoutPending = false;
    if (m_image.isNull()) {
        return;
    }
    m_image.fill(m_backColor);
    DrawTexts(InfoLayout(kind, Values()));
}

const QImage& CInformationView::Image() {
    EnsureImage();
    if (m_layoutPending) {
        // The document and the monitor state are read here, at paint time, not when Invalidate was
        // called. A missing state source counts as -1, no monitor.
        DrawLayout(InfoLayoutFor(m_state != nullptr ? m_state->QueryDeviceState() : -1));
    }
    return m_image;
}

// Draws the result whatever the monitor's state. It stays until the next Invalidate or a new
// image, when Image() chooses the layout by state again.
void CInformationView::ShowResult() {
    DrawLayout(CInfoLayoutKind::Result);
    update();
}

void CInformationView::ShowPulseRate(std::int16_t rate, int deviceState) {
    EnsureImage();
    FillStrip(INFO_TOP, m_lines.pitch);
    DrawTexts(InfoPulseRateTexts(rate, deviceState, m_doc.ReportedError()));
}

void CInformationView::ShowSense(int sense) {
    EnsureImage();
    FillStrip(m_lines.y[5], m_mediumHeight);
    DrawTexts(InfoSenseTexts(sense));
}

void CInformationView::ShowPressure(int mmHg) {
    EnsureImage();
    FillStrip(m_lines.pitch, 3 * m_lines.pitch); // lines 1 to 3
    DrawTexts(InfoPressureTexts(mmHg));
}

void CInformationView::ShowTemperature(const std::uint8_t (&record)[DEVICE_STATUS_SIZE]) {
    EnsureImage();
    FillStrip(m_lines.y[4], m_largeHeight);
    const DeviceStatus status = DecodeStatusRecord(record);
    // Presence and temperature come from the record passed in, but the highlight comes from the
    // document's own status record.
    const bool highlighted = DecodeStatusRecord(m_doc.m_heaterStatus).highlighted;
    // The record holds tenths of a degree: 372 is shown from 37.2.
    DrawTexts(InfoTemperatureTexts(status.heaterPresent,
                                   static_cast<float>(status.temperature) * 0.1f, highlighted));
}

void CInformationView::paintEvent(QPaintEvent* event) {
    const QImage& image = Image();
    QPainter painter(this);
    if (image.isNull()) {
        painter.fillRect(event->rect(), m_backColor);
        return;
    }
    CopyBacking(painter, image, event->rect());
}

void CInformationView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    EnsureImage();
}

void CInformationView::keyPressEvent(QKeyEvent* event) {
    // A pane key counts as handled even when m_commands is null; other keys go to the base class,
    // which lets them travel on to the parent.
    if (!PostPaneKey(*event, m_commands)) {
        QWidget::keyPressEvent(event);
    }
}

void CInformationView::mouseMoveEvent(QMouseEvent* event) {
    if (m_mouse != nullptr) {
        m_mouse->ForwardMouseMove(event->position().toPoint(), event->buttons(),
                                  event->modifiers());
    }
    QWidget::mouseMoveEvent(event);
}

LRESULT CInformationView::OnResultMsg(WPARAM, LPARAM) {
    ShowResult();
    return 0;
}

LRESULT CInformationView::OnPulseRateMsg(WPARAM wParam, LPARAM lParam) {
    // The cast restores the sign of a 16-bit value carried in the low word: 0xFFFF arrives as -1,
    // not 65535.
    ShowPulseRate(static_cast<std::int16_t>(wParam & 0xFFFF), static_cast<int>(lParam));
    return 0;
}

LRESULT CInformationView::OnSenseMsg(WPARAM wParam, LPARAM) {
    ShowSense(static_cast<std::int16_t>(wParam & 0xFFFF));
    return 0;
}

LRESULT CInformationView::OnPressureMsg(WPARAM wParam, LPARAM) {
    ShowPressure(static_cast<std::int16_t>(wParam & 0xFFFF));
    return 0;
}

LRESULT CInformationView::OnTemperatureMsg(WPARAM wParam, LPARAM) {
    // The record belongs to the sender and stays valid while the message is handled.
    const auto* record = reinterpret_cast<const std::uint8_t(*)[DEVICE_STATUS_SIZE]>(wParam);
    // A null pointer leaves the line as it was.
    if (record != nullptr) {
        ShowTemperature(*record);
    }
    return 0;
}

LRESULT CInformationView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    static const CMsgEntry<CInformationView> kTable[] = {
        {WM_INFO_RESULT, &CInformationView::OnResultMsg},
        {WM_INFO_PULSERATE, &CInformationView::OnPulseRateMsg},
        {WM_INFO_SENSE, &CInformationView::OnSenseMsg},
        {WM_INFO_PRESSURE, &CInformationView::OnPressureMsg},
        {WM_INFO_TEMPERATURE, &CInformationView::OnTemperatureMsg},
    };
    LRESULT result = 0;
    // result stays 0 for a message the table doesn't list, because whether an entry was found is
    // not passed on.
    DispatchMsg(this, kTable, msg, wParam, lParam, result);
    return result;
}
