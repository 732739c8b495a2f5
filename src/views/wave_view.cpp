#include "views/wave_view.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "data/tenvra_doc.h"
#include "platform/ids.h"
#include "views/backing_image.h"
#include "views/pane_keys.h"
#include "views/pane_pens.h"


CWaveView::CWaveView(CTenvraDoc& doc, IPaneCommands* commands, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_commands(commands) {
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel comes from the backing image
    setFocusPolicy(Qt::StrongFocus);
    const CPreference& pref = m_doc.Pref();
    m_penPress = TracePen(pref.GetPressColor(), pref.GetPressWidth());
    m_penOsc = TracePen(pref.GetWaveColor(), pref.GetWaveWidth());
    m_backColor = pref.GetBackColor();
}

CWaveView::~CWaveView() = default;

std::uint16_t CWaveView::CachedPress(int column) const {
    return column >= 0 && column < WAVE_COLUMNS ? m_cachePress[column] : 0;
}

std::uint16_t CWaveView::CachedOsc(int column) const {
    return column >= 0 && column < WAVE_COLUMNS ? m_cacheOsc[column] : 0;
}

bool CWaveView::TakeSize() {
    const int w = width();
    const int h = height();
    const qreal ratio = devicePixelRatioF();
    if (w <= 0 || h <= 0 || BackingFits(m_image, QSize(w, h), ratio)) {
        return false;
    }
    m_rect = QRect(0, 0, w, h);
    m_pressBase = WavePressBase(h);
    m_oscBase = WaveOscBase(h);
    m_image = MakeBackingImage(QSize(w, h), ratio);
    return true;
}

void CWaveView::EnsureSize() {
    if (TakeSize()) {
        DrawSweep();
        update();
    }
}

void CWaveView::MakePoint(int k, int col, const std::int16_t* press, const std::int16_t* osc) {
    const int x = WaveColumnX(m_rect.width(), col, m_span);
    m_ptPress[k] = QPoint(x, PressToScreen(press[m_readPos], m_pressBase));
    m_ptOsc[k] = QPoint(x, OscToScreen(osc[m_readPos], m_oscBase));
    m_cachePress[col] = WaveCacheEntry(press[m_readPos]);
    m_cacheOsc[col] = WaveCacheEntry(osc[m_readPos]);
    m_readPos = m_readPos + 1 >= RING_SIZE ? 0 : m_readPos + 1;
}

void CWaveView::ClearStrip(QPainter& painter, int left, int right, QRect& dirty) const {
    const QRect strip = QRect(left, 0, right - left, m_rect.height()).intersected(m_rect);
    if (!strip.isEmpty()) {
        painter.fillRect(strip, ColorOf(m_backColor));
        dirty |= strip;
    }
}

void CWaveView::DrawPoints(QPainter& painter, int count, QRect& dirty) const {
    if (count <= 0) {
        return;
    }
    DrawTrace(painter, m_penPress, m_ptPress, count);
    DrawTrace(painter, m_penOsc, m_ptOsc, count);
    // What the two polylines touched, with room for the wider pen.
    int left = m_ptPress[0].x();
    int right = left;
    int top = m_ptPress[0].y();
    int bottom = top;
    for (int k = 0; k < count; ++k) {
        for (const QPoint& p : {m_ptPress[k], m_ptOsc[k]}) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
    }
    dirty |= QRect(QPoint(left - 2, top - 2), QPoint(right + 2, bottom + 2)).intersected(m_rect);
}

void CWaveView::OnNewData() {
    int n = m_doc.PacketSamples();
    const int pos = m_doc.PacketPos();
    if (m_doc.GetDrawMode() != 0 || pos < 0 || pos >= RING_SIZE) {
        return;
    }
    n = std::clamp(n, 0, LIVE_MAX_PAIRS);
    EnsureSize();
    int col = pos % m_span;
    m_readPos = pos;
    const std::int16_t* press = nullptr;
    const std::int16_t* osc = nullptr;
    m_doc.GetLiveBuffers(press, osc);

    QPainter painter;
    const bool drawing = !m_image.isNull() && painter.begin(&m_image);
    QRect dirty;
    int k = 0;
    if (col > 0) {
        // Point 0 is the sample before the packet, joining the new points to the trace.
        m_readPos = m_readPos == 0 ? RING_SIZE - 1 : m_readPos - 1;
        bool wrapped = false;
        while (k <= n) {
            if (col >= m_span) {
                if (drawing) {
                    DrawPoints(painter, k, dirty);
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
                ClearStrip(painter, m_ptPress[0].x() + 2, m_ptPress[n].x() + WAVE_CLEAR_AHEAD,
                           dirty);
                DrawPoints(painter, n + 1, dirty);
                painter.end();
                update(dirty);
            }
            m_nextCol = col;
            return;
        }
    }
    // col is 0: the packet starts the sweep, or the rest of it after the wrap.
    for (k = 0; k < n; ++k) {
        MakePoint(k, col, press, osc);
        ++col;
    }
    if (drawing) {
        ClearStrip(painter, 0, WAVE_CLEAR_AHEAD, dirty);
        DrawPoints(painter, k, dirty);
        painter.end();
        update(dirty);
    }
    m_nextCol = col;
}

void CWaveView::ResetSweep() {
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
        QPainter painter(&m_image);
        QRect dirty;
        DrawPoints(painter, k, dirty);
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
