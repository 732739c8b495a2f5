/*
 * Draws the information pane's texts into an off-screen image, which paintEvent copies to the
 * screen. Whole layouts replace all of the image; single-line updates go through TakeLine and
 * redraw one strip. With pacing on, a line waits in m_pending until Image() or SetPaced(false)
 * draws it, so several updates between two paints cost one drawing; with it off, it is drawn at
 * once. A layout still to come takes precedence over lines, and while m_layoutPending is set no
 * line is waiting.
 */
#include "views/information_view.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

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

// Small leaves the switch for the return at the end, which also gives a value outside the
// enumeration a usable style.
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
    // Looked up once, on the first call and not at program start, because the font database needs
    // the application object to exist.
    static const QString family = [] {
        const QString wanted = QStringLiteral("Courier New");
        if (QFontDatabase::families().contains(wanted)) {
            return wanted;
        }
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

// Lines drawn before and kept for drawing again: about 26 KB each at 192 x 34 pixels.
constexpr std::size_t kKeptLines = 24;

bool SameTexts(const std::vector<CInfoText>& a, const std::vector<CInfoText>& b) {
    // The form with both ends given also compares lengths, so lists of different size are unequal
    // and neither is read past its end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const CInfoText& x, const CInfoText& y) {
                          return x.line == y.line && x.font == y.font && x.value == y.value &&
                                 x.highlight == y.highlight && x.text == y.text;
                      });
}

} // namespace

QFont InfoFontOf(CInfoFont font) {
    const CFontStyle style = StyleOf(font);
    QFont f(FixedFamily());
    // Guides the choice of a substitute should the family not be found.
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
    // Qt does not erase the background before a paint, so paintEvent must cover the whole area
    // itself, even without an image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and m_mouse would not hear of
    // the others.
    setMouseTracking(true);
    // lineSpacing() is the height plus the leading, the measure InfoLinePositions expects; the
    // line positions must be worked out after it.
    m_largeHeight = QFontMetrics(m_fontLarge).lineSpacing();
    m_mediumHeight = QFontMetrics(m_fontMedium).height();
    m_lines = InfoLinePositions(m_largeHeight);
}

CInformationView::~CInformationView() = default;

QSize CInformationView::sizeHint() const {
    return QSize(INFO_PANE_WIDTH, INFO_PANE_HEIGHT);
}

// Only marks the layout as due; the next Image() asks for the device state and draws it, so
// several calls before a paint cost one layout.
void CInformationView::Invalidate() {
    m_layoutPending = true;
    ForgetLines(); // drawn before the layout, they would be covered by it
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

void CInformationView::EnsureImage() {
    const QSize size = this->size();
    // An empty widget keeps whatever image it had, possibly none; that is why the drawing methods
    // test for a null image.
    if (size.isEmpty() || BackingFits(m_image, size, devicePixelRatioF())) {
        return;
    }
    m_image = MakeBackingImage(size, devicePixelRatioF());
    m_image.fill(m_backColor);
    // The new image holds only background, so the layout has to be drawn again and no line counts
    // as shown.
    m_layoutPending = true;
    ForgetLines();
    m_pictures.clear(); // of another size or scale
}

// Draws over what is there without erasing; callers fill the strip or the whole image first.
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
        // Keeps the index inside m_lines.y whatever line number the text carries.
        const int line = std::clamp(t.line, 0, INFO_LINES - 1);
        // Lines are given by their top edge, as the text is placed.
        const int baseline = m_lines.y[line] + QFontMetrics(font).ascent();
        painter.drawText(t.value ? INFO_VALUE_X : INFO_LABEL_X, baseline,
                         QString::fromLatin1(t.text.c_str()));
    }
}

void CInformationView::FillStrip(const QRect& strip) {
    if (m_image.isNull() || strip.isEmpty()) {
        return;
    }
    QPainter painter(&m_image);
    painter.fillRect(strip, m_backColor);
}

void CInformationView::DrawLayout(CInfoLayoutKind kind) {
    EnsureImage();
    // Cleared after EnsureImage, which sets it when it makes a new image; the other way round the
    // layout would be drawn a second time.
    m_layoutPending = false;
    ForgetLines();
    if (m_image.isNull()) {
        return;
    }
    m_image.fill(m_backColor);
    DrawTexts(InfoLayout(kind, Values()));
}

// Drops the waiting lines and the knowledge of what each strip shows, so the next update of a line
// is drawn even if its texts are the same. The kept pictures remain usable.
void CInformationView::ForgetLines() {
    m_pending.clear();
    for (CLineState& state : m_lineState) {
        state.shownValid = false;
    }
}

const QImage& CInformationView::Image() {
    EnsureImage();
    // The layout comes before the lines, since it fills the whole image. Without a state source
    // the state is -1, no monitor.
    if (m_layoutPending) {
        DrawLayout(InfoLayoutFor(m_state != nullptr ? m_state->QueryDeviceState() : -1));
    }
    DrawPendingLines();
    return m_image;
}

void CInformationView::SetPaced(bool paced) {
    m_bPaced = paced;
    if (!paced) {
        // Lines still waiting are drawn before unpaced updates begin, or an older text could later
        // cover a newer one.
        DrawPendingLines();
    }
}

void CInformationView::TakeLine(CLine line, QRect strip, std::vector<CInfoText> texts) {
    EnsureImage();
    strip = strip.intersected(rect());
    if (!m_bPaced) {
        FillStrip(strip);
        DrawTexts(texts);
        ++m_drawnLines;
        update(strip);
        return;
    }
    // Without an image nothing is drawn; with a layout to come, what the line would draw
    // now is covered by it at the next paint.
    if (m_image.isNull() || m_layoutPending) {
        return;
    }
    CLineState& state = State(line);
    // A line waits at most once, with its newest texts and at the end of the order. This also
    // drops an outdated update: with 80 shown and 81 waiting, a new 80 removes the 81 and, unless
    // another line crosses the strip, finds nothing to draw.
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), line), m_pending.end());
    // The strip is as its last drawing left it unless a line still to be drawn crosses it.
    const bool crossed = std::any_of(m_pending.begin(), m_pending.end(), [&](CLine other) {
        return State(other).strip.intersects(strip);
    });
    if (!crossed && state.shownValid && SameTexts(state.shown, texts)) {
        ++m_skippedLines;
        return;
    }
    state.strip = strip;
    state.texts = std::move(texts);
    m_pending.push_back(line);
    // Only asks for a repaint; the drawing happens when paintEvent calls Image().
    update(strip);
}

void CInformationView::DrawPendingLines() {
    if (m_pending.empty()) {
        return;
    }
    const std::vector<CLine> order = std::move(m_pending);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    m_pending.clear();
    if (m_image.isNull()) {
        return;
    }
    for (CLine line : order) {
        CLineState& state = State(line);
        // Compared again at drawing time: a line may have been queued only because another one
        // crossed it, and that one may since have been dropped or skipped.
        if (state.shownValid && SameTexts(state.shown, state.texts)) {
            ++m_skippedLines;
            continue;
        }
        DrawLine(line, state);
        ++m_drawnLines;
        // Strips can overlap. With a pitch of 30 the pulse rate covers rows 8 to 37 and the
        // pressure rows 30 to 119, so drawing one spoils 8 rows of the other, which must not be
        // skipped next time.
        for (CLineState& other : m_lineState) {
            if (&other != &state && other.strip.intersects(state.strip)) {
                other.shownValid = false;
            }
        }
        state.shown = std::move(state.texts);
        state.texts.clear();
        state.shownValid = true;
    }
}

// Copies a kept picture of the same line, strip and texts when there is one; otherwise draws the
// strip and keeps a copy. Strips are in widget units and the image in device pixels: 192 x 30 at
// scale 2 is 384 x 60.
void CInformationView::DrawLine(CLine line, const CLineState& state) {
    // Kept for whole device pixels only: at a fractional scale the strip's edge rows are
    // shared with its neighbours.
    const qreal ratio = m_image.devicePixelRatio();
    const int scale = static_cast<int>(ratio);
    const QRect device(state.strip.topLeft() * scale, state.strip.size() * scale);
    // A strip that does not map to whole pixels inside the image is drawn directly and not kept;
    // the row copy below relies on this test for its bounds.
    if (scale != ratio || scale < 1 || state.strip.isEmpty() ||
        !m_image.rect().contains(device)) {
        FillStrip(state.strip);
        DrawTexts(state.texts);
        return;
    }
    const auto kept = std::find_if(m_pictures.begin(), m_pictures.end(), [&](const CLinePicture& p) {
        return p.line == line && p.strip == state.strip && SameTexts(p.texts, state.texts);
    });
    if (kept != m_pictures.end()) {
        // Four bytes a pixel, so the image must have a 32-bit format. Copied row by row because
        // the image's rows are longer than those of a narrower picture.
        const int bytes = device.width() * 4;
        for (int y = 0; y < device.height(); ++y) {
            std::memcpy(m_image.scanLine(device.top() + y) + device.left() * 4,
                        kept->pixels.constScanLine(y), static_cast<std::size_t>(bytes));
        }
        // Moves the picture just used to the end, so the front is the one unused for longest and
        // the first to go when the list is full.
        std::rotate(kept, kept + 1, m_pictures.end());
        return;
    }
    FillStrip(state.strip);
    DrawTexts(state.texts);
    if (m_pictures.size() >= kKeptLines) {
        m_pictures.erase(m_pictures.begin());
    }
    // Copied after the fill and the texts, so the picture holds the whole strip, background
    // included.
    m_pictures.push_back({line, state.strip, state.texts, m_image.copy(device)});
}

// Draws the result layout at once, whatever the monitor's state and without regard to pacing; it
// stays until a later layout replaces it.
void CInformationView::ShowResult() {
    DrawLayout(CInfoLayoutKind::Result);
    update();
}

void CInformationView::ShowPulseRate(std::int16_t rate, int deviceState) {
    TakeLine(CLine::PulseRate, QRect(0, INFO_TOP, INFO_PANE_WIDTH, m_lines.pitch),
             InfoPulseRateTexts(rate, deviceState, m_doc.ReportedError()));
}

void CInformationView::ShowSense(int sense) {
    TakeLine(CLine::Sense, QRect(0, m_lines.y[5], INFO_PANE_WIDTH, m_mediumHeight),
             InfoSenseTexts(sense));
}

void CInformationView::ShowPressure(int mmHg) {
    // Lines 1 to 3.
    TakeLine(CLine::Pressure, QRect(0, m_lines.pitch, INFO_PANE_WIDTH, 3 * m_lines.pitch),
             InfoPressureTexts(mmHg));
}

// The heater and temperature come from the record passed in, but the highlight from the one stored
// in the document. The raw temperature is scaled by a tenth: 365 is shown from 36.5.
void CInformationView::ShowTemperature(const std::uint8_t (&record)[DEVICE_STATUS_SIZE]) {
    const DeviceStatus status = DecodeStatusRecord(record);
    const bool highlighted = DecodeStatusRecord(m_doc.m_heaterStatus).highlighted;
    TakeLine(CLine::Temperature, QRect(0, m_lines.y[4], INFO_PANE_WIDTH, m_largeHeight),
             InfoTemperatureTexts(status.heaterPresent,
                                  static_cast<float>(status.temperature) * 0.1f, highlighted));
}

void CInformationView::paintEvent(QPaintEvent* event) {
    // Brings the image up to date first: a due layout and the waiting lines are drawn here, before
    // the widget's own painter is opened.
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
    if (!PostPaneKey(*event, m_commands)) {
        QWidget::keyPressEvent(event);
    }
}

void CInformationView::mouseMoveEvent(QMouseEvent* event) {
    if (m_mouse != nullptr) {
        m_mouse->ForwardMouseMove(event->position().toPoint(), event->buttons(),
                                  event->modifiers());
    }
    // Passed on to the base class even after forwarding, so Qt's usual handling still takes place.
    QWidget::mouseMoveEvent(event);
}

LRESULT CInformationView::OnResultMsg(WPARAM, LPARAM) {
    ShowResult();
    return 0;
}

LRESULT CInformationView::OnPulseRateMsg(WPARAM wParam, LPARAM lParam) {
    // The low 16 bits are read as signed, so 0xFFFF arrives as -1 and not 65535.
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
    // Starts at 0, the answer for a message unless the dispatch stores another.
    LRESULT result = 0;
    DispatchMsg(this, kTable, msg, wParam, lParam, result);
    return result;
}
