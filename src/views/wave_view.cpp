#include "views/wave_view.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "data/tenvra_doc.h"
#include "platform/ids.h"
#include "views/backing_image.h"
#include "views/pane_keys.h"
#include "views/pane_pens.h"

namespace {

constexpr int kJoinGap = 2; // the cleared strip starts this far right of the joining point

} // namespace

CWaveView::CWaveView(CTenvraDoc& doc, IPaneCommands* commands, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_commands(commands) {
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel comes from the backing image
    setFocusPolicy(Qt::StrongFocus);
    const CPreference& pref = m_doc.Pref();
    m_penPress = TracePen(pref.GetPressColor(), pref.GetPressWidth());
    m_penOsc = TracePen(pref.GetWaveColor(), pref.GetWaveWidth());
    m_backColor = pref.GetBackColor();
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_frameTimer, &QTimer::timeout, this, [this] { DrawPending(); });
    m_sinceStart.start();
}

CWaveView::~CWaveView() = default;

std::uint16_t CWaveView::CachedPress(int column) const {
    return column >= 0 && column < WAVE_COLUMNS ? m_cachePress[column] : 0;
}

std::uint16_t CWaveView::CachedOsc(int column) const {
    return column >= 0 && column < WAVE_COLUMNS ? m_cacheOsc[column] : 0;
}

int CWaveView::Device(int logical) const {
    return static_cast<int>(std::lround(logical * m_ratio));
}

QRect CWaveView::LogicalRect(const QRect& device) const {
    if (device.isEmpty()) {
        return {};
    }
    const int left = static_cast<int>(std::floor(device.left() / m_ratio));
    const int top = static_cast<int>(std::floor(device.top() / m_ratio));
    const int right = static_cast<int>(std::ceil((device.right() + 1) / m_ratio));
    const int bottom = static_cast<int>(std::ceil((device.bottom() + 1) / m_ratio));
    return QRect(left, top, right - left, bottom - top);
}

bool CWaveView::TakeSize() {
    const int w = width();
    const int h = height();
    const qreal ratio = devicePixelRatioF();
    if (w <= 0 || h <= 0 || BackingFits(m_image, QSize(w, h), ratio)) {
        return false;
    }
    m_image = MakeBackingImage(QSize(w, h), ratio);
    m_ratio = ratio;
    m_rect = QRect(QPoint(0, 0), m_image.size());
    m_pressBase = WavePressBase(m_rect.height());
    m_oscBase = WaveOscBase(m_rect.height());
    return true;
}

void CWaveView::EnsureSize() {
    if (TakeSize()) {
        DrawSweep();
        update();
    }
}

void CWaveView::SetPaced(bool paced) {
    m_bPaced = paced;
    if (!paced) {
        DrawPending();
    }
}

int CWaveView::FrameIntervalMs() const {
    const QScreen* s = screen();
    const qreal hz = s != nullptr ? s->refreshRate() : 60.0;
    // A screen that reports nonsense is drawn at 60 frames a second.
    const qreal rate = hz >= 20.0 && hz <= 500.0 ? hz : 60.0;
    return std::max(1, static_cast<int>(std::floor(1000.0 / rate)));
}

void CWaveView::MakePoint(int k, int col, const std::int16_t* press, const std::int16_t* osc) {
    const int x = WaveColumnX(m_rect.width(), col, m_span);
    m_ptPress[k] = QPoint(x, PressToScreen(press[m_readPos], m_pressBase));
    m_ptOsc[k] = QPoint(x, OscToScreen(osc[m_readPos], m_oscBase));
    m_cachePress[col] = WaveCacheEntry(press[m_readPos]);
    m_cacheOsc[col] = WaveCacheEntry(osc[m_readPos]);
    m_readPos = m_readPos + 1 >= RING_SIZE ? 0 : m_readPos + 1;
}

void CWaveView::QueuePoints(int count) {
    if (count <= 0) {
        return;
    }
    CWaveOp op{false};
    op.first = static_cast<int>(m_opPress.size());
    op.count = count;
    int left = m_ptPress[0].x();
    int right = left;
    for (int k = 0; k < count; ++k) {
        for (const QPoint& p : {m_ptPress[k], m_ptOsc[k]}) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
        }
    }
    // A pass of the trace lies within its points' columns, give or take the rounding of a
    // pixel; the thicker pen's passes reach that many pixels further right.
    const int thickness =
        std::max(TraceThickness(m_penPress, m_ratio), TraceThickness(m_penOsc, m_ratio));
    op.left = left - 1;
    op.right = right + thickness + 1;
    m_opPress.insert(m_opPress.end(), m_ptPress, m_ptPress + count);
    m_opOsc.insert(m_opOsc.end(), m_ptOsc, m_ptOsc + count);
    m_ops.push_back(op);
}

void CWaveView::QueueClear(int left, int right) {
    CWaveOp op{true};
    op.left = left;
    op.right = right;
    m_ops.push_back(op);
}

int CWaveView::MarkOverdrawn() {
    const int width = m_rect.width();
    m_covered.assign(static_cast<std::size_t>(std::max(width, 0)), 0);
    int covered = 0;
    int marked = 0;
    // Newest first: what a step leaves is decided by the strips after it.
    for (auto op = m_ops.rbegin(); op != m_ops.rend(); ++op) {
        const int left = std::clamp(op->left, 0, width);
        const int right = std::clamp(op->right, left, width);
        const auto from = m_covered.begin() + left;
        const auto to = m_covered.begin() + right;
        if (covered == width || std::all_of(from, to, [](char c) { return c != 0; })) {
            op->overdrawn = true;
            ++marked;
        } else if (op->clear) {
            covered += static_cast<int>(std::count(from, to, 0));
            std::fill(from, to, 1);
        }
    }
    return marked;
}

void CWaveView::DropPending() {
    m_ops.clear();
    m_opPress.clear();
    m_opOsc.clear();
    m_drawnPackets += m_pendingPackets; // the full repaint draws them
    m_pendingPackets = 0;
    m_frameTimer.stop();
}

void CWaveView::ClearStrip(QPainter& painter, int left, int right, QRect& dirty) const {
    const QRect strip = QRect(left, 0, right - left, m_rect.height()).intersected(m_rect);
    if (!strip.isEmpty()) {
        painter.fillRect(strip, ColorOf(m_backColor));
        dirty |= strip;
    }
}

void CWaveView::DrawPoints(QPainter& painter, const QPoint* press, const QPoint* osc, int count,
                           QRect& dirty) const {
    if (count <= 0) {
        return;
    }
    DrawTrace(painter, m_penPress, press, count, m_ratio);
    DrawTrace(painter, m_penOsc, osc, count, m_ratio);
    // What the two polylines touched, with room for the wider pen.
    int left = press[0].x();
    int right = left;
    int top = press[0].y();
    int bottom = top;
    for (int k = 0; k < count; ++k) {
        for (const QPoint& p : {press[k], osc[k]}) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
    }
    const int room = Device(2);
    dirty |= QRect(QPoint(left - room, top - room), QPoint(right + room, bottom + room))
                 .intersected(m_rect);
}

void CWaveView::OnNewData() {
    int n = m_doc.PacketSamples();
    const int pos = m_doc.PacketPos();
    if (m_doc.GetDrawMode() != 0 || pos < 0 || pos >= RING_SIZE) {
        return;
    }
    n = std::clamp(n, 0, LIVE_MAX_PAIRS);
    if (m_packetEnd >= 0 && pos != m_packetEnd) {
        ++m_gaps;
    }
    m_packetEnd = (pos + n) % RING_SIZE;
    EnsureSize();
    int col = pos % m_span;
    m_readPos = pos;
    const std::int16_t* press = nullptr;
    const std::int16_t* osc = nullptr;
    m_doc.GetLiveBuffers(press, osc);
    // Without a backing image (a pane of no size) only the caches and positions move.
    const bool drawing = !m_image.isNull();
    int k = 0;
    bool wrapped = false;
    if (col > 0) {
        // Point 0 is the sample before the packet, joining the new points to the trace.
        m_readPos = m_readPos == 0 ? RING_SIZE - 1 : m_readPos - 1;
        while (k <= n) {
            if (col >= m_span) {
                if (drawing) {
                    // The strip to the right edge is cleared as well: where a packet's
                    // columns before the wrap are wider than the strip cleared ahead of
                    // the pen (a wide pane, the short sweep), the last sweep's trace
                    // stayed there and piled up sweep after sweep.
                    QueueClear(m_ptPress[0].x() + Device(kJoinGap), m_rect.width());
                    QueuePoints(k);
                }
                // The n + 1 points less the k drawn: the packet's last sample too, where
                // the next packet's joining point meets it (without it the trace breaks).
                n = n + 1 - k;
                col = 0;
                wrapped = true;
                break;
            }
            MakePoint(k, col, press, osc);
            ++col;
            ++k;
        }
        if (!wrapped) {
            if (drawing) {
                QueueClear(m_ptPress[0].x() + Device(kJoinGap),
                           m_ptPress[n].x() + Device(WAVE_CLEAR_AHEAD));
                QueuePoints(n + 1);
            }
        }
    }
    if (col == 0 || wrapped) {
        // col is 0: the packet starts the sweep, or the rest of it after the wrap.
        for (k = 0; k < n; ++k) {
            MakePoint(k, col, press, osc);
            ++col;
        }
        if (drawing) {
            QueueClear(0, Device(WAVE_CLEAR_AHEAD));
            QueuePoints(k);
        }
    }
    m_nextCol = col;
    if (drawing) {
        ++m_pendingPackets;
        SchedulePending();
    } else {
        ++m_drawnPackets; // nothing to show: the caches hold it for when the pane grows
    }
}

void CWaveView::SchedulePending() {
    if (!m_bPaced) {
        DrawPending();
        return;
    }
    if (m_frameTimer.isActive()) {
        return;
    }
    // The first packet after a quiet spell is drawn at once; in a stream, one frame after
    // the last drawing.
    const qint64 now = m_sinceStart.elapsed();
    const qint64 due = m_lastFrameMs + FrameIntervalMs();
    if (due <= now && isVisible()) {
        // Now rather than on a timer of no delay: the repaint then takes along what the
        // rest of the window was asked to repaint for the same packet (the information
        // pane's readings), so that both go to the display server in one flush.
        DrawPending();
        return;
    }
    m_frameTimer.start(static_cast<int>(std::max<qint64>(0, due - now)));
}

int CWaveView::DrawPending() {
    m_frameTimer.stop();
    const int packets = m_pendingPackets;
    if (m_ops.empty()) {
        m_drawnPackets += packets;
        m_pendingPackets = 0;
        return packets;
    }
    m_lastFrameSkipped = m_bSkipOverdrawn ? MarkOverdrawn() : 0;
    m_lastFrameSteps = static_cast<int>(m_ops.size()) - m_lastFrameSkipped;
    QRect dirty;
    // Drawn in device pixels: the image's own scale is set aside while the painter is open.
    m_image.setDevicePixelRatio(1);
    {
        QPainter painter(&m_image);
        for (const CWaveOp& op : m_ops) {
            if (op.overdrawn) {
                continue; // its pixels are in the strips that cover it, so in dirty too
            }
            if (op.clear) {
                ClearStrip(painter, op.left, op.right, dirty);
            } else {
                DrawPoints(painter, m_opPress.data() + op.first, m_opOsc.data() + op.first,
                           op.count, dirty);
            }
        }
    }
    m_image.setDevicePixelRatio(m_ratio);
    m_ops.clear();
    m_opPress.clear();
    m_opOsc.clear();
    m_drawnPackets += packets;
    m_pendingPackets = 0;
    ++m_drawnFrames;
    m_lastFrameMs = m_sinceStart.elapsed();
    if (m_bPaced && isVisible()) {
        // Painted and flushed now: a repaint asked for with update() waits behind every
        // other event, and in a stream of packets would be put off frame after frame.
        repaint(LogicalRect(dirty));
    } else {
        update(LogicalRect(dirty));
    }
    return packets;
}

const QImage& CWaveView::Image() {
    DrawPending();
    return m_image;
}

void CWaveView::ResetSweep() {
    DropPending(); // the fill below covers whatever they would have drawn
    std::fill(std::begin(m_cachePress), std::end(m_cachePress), 0);
    std::fill(std::begin(m_cacheOsc), std::end(m_cacheOsc), 0);
    EnsureSize();
    if (!m_image.isNull()) {
        m_image.fill(ColorOf(m_backColor));
    }
    update();
}

void CWaveView::ToggleSpan() {
    m_span = static_cast<std::int16_t>(m_spanToggle ? WAVE_SPAN_SHORT : WAVE_COLUMNS);
    m_spanToggle = !m_spanToggle;
    ResetSweep();
}

void CWaveView::RebuildPens() {
    const CPreference& pref = m_doc.Pref();
    m_penPress = TracePen(pref.GetPressColor(), pref.GetPressWidth());
    m_penOsc = TracePen(pref.GetWaveColor(), pref.GetWaveWidth());
    m_backColor = pref.GetBackColor();
    Redraw();
}

void CWaveView::Redraw() {
    TakeSize();
    DrawSweep();
    update();
}

void CWaveView::DrawSweep() {
    DropPending(); // the caches hold every packet taken
    if (m_image.isNull()) {
        return;
    }
    m_image.fill(ColorOf(m_backColor));
    int k = 0;
    for (int c = 0; c < m_span; ++c) {
        if (m_cachePress[c] == 0 || c - k >= WAVE_EMPTY_LIMIT) {
            continue;
        }
        int from = c;
        // The newest point is held across the cleared sweep front.
        if (m_nextCol >= 1 && c >= m_nextCol && c < m_nextCol + WAVE_HOLD_COLUMNS) {
            from = m_nextCol - 1;
        }
        const int x = WaveColumnX(m_rect.width(), c, m_span);
        m_ptPress[k] = QPoint(x, PressToScreen(WaveCachedSample(m_cachePress[from]), m_pressBase));
        m_ptOsc[k] = QPoint(x, OscToScreen(WaveCachedSample(m_cacheOsc[from]), m_oscBase));
        ++k;
    }
    if (k > 0) {
        m_image.setDevicePixelRatio(1);
        {
            QPainter painter(&m_image);
            QRect dirty;
            DrawPoints(painter, m_ptPress, m_ptOsc, k, dirty);
        }
        m_image.setDevicePixelRatio(m_ratio);
    }
}

void CWaveView::paintEvent(QPaintEvent* event) {
    if (TakeSize()) {
        DrawSweep(); // the whole pane is being painted anyway
    }
    QPainter painter(this);
    if (m_image.isNull()) {
        painter.fillRect(event->rect(), ColorOf(m_backColor));
        return;
    }
    CopyBacking(painter, m_image, event->rect());
}

void CWaveView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    EnsureSize();
}

void CWaveView::keyPressEvent(QKeyEvent* event) {
    if (!PostPaneKey(*event, m_commands)) {
        QWidget::keyPressEvent(event);
    }
}

LRESULT CWaveView::OnNewDataMsg(WPARAM, LPARAM) {
    OnNewData();
    return 0;
}

LRESULT CWaveView::OnResetMsg(WPARAM, LPARAM) {
    ResetSweep();
    return 0;
}

LRESULT CWaveView::OnSettingsMsg(WPARAM, LPARAM) {
    RebuildPens();
    return 0;
}

LRESULT CWaveView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    static const CMsgEntry<CWaveView> kTable[] = {
        {WM_WAVE_NEWDATA, &CWaveView::OnNewDataMsg},
        {WM_WAVE_RESET, &CWaveView::OnResetMsg},
        {WM_WAVE_SETTINGS, &CWaveView::OnSettingsMsg},
    };
    LRESULT result = 0;
    DispatchMsg(this, kTable, msg, wParam, lParam, result);
    return result;
}
