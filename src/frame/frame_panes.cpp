// What the frame tells the four panes, and what the panes ask of the frame.
#include <QEvent>
#include <QMenuBar>
#include <QWidget>

#include "data/tenvra_doc.h"
#include "device/usb_device.h"
#include "frame/main_frame.h"
#include "views/history_view.h"
#include "views/information_view.h"
#include "views/pane_rects.h"
#include "views/result_view.h"
#include "views/wave_view.h"

void CMainFrame::CreatePanes() {
    m_pClient = new QWidget(this);
    m_pClient->setObjectName("client");
    // The main window lays the menu bar, toolbar and client out together: once the client
    // has its place, the menu bar has its own too.
    m_pClient->installEventFilter(this);
    setCentralWidget(m_pClient);
    m_pWaveView = new CWaveView(m_doc, this, m_pClient);
    m_pWaveView->SetPaced(!m_ctx.unpaced);
    m_pInfoView = new CInformationView(m_doc, this, this, nullptr, m_pClient);
    m_pInfoView->SetPaced(!m_ctx.unpaced);
    m_pHistoryView = new CHistoryView(m_doc, this, m_pClient);
    m_pHistoryView->SetFullRepaintOnAppend(m_ctx.repaintAtOnce);
    m_pResultView = new CResultView(m_doc, *m_ctx.analysis, this, nullptr, m_pClient);
    m_pWaveView->setObjectName(QString::number(AFX_IDW_PANE_FIRST));
    m_pInfoView->setObjectName(QString::number(IDW_PANE_INFORMATION));
    m_pHistoryView->setObjectName(QString::number(IDW_PANE_HISTORY));
    m_pResultView->setObjectName(QString::number(IDW_PANE_RESULT));
    m_pResultView->hide();
    m_pWaveView->setFocus();
    RecalcLayout();
}

void CMainFrame::RecalcLayout() {
    if (m_pClient == nullptr) {
        return;
    }
    // The panes' rectangles are fixed in the frame's client coordinates, which start below
    // the menu bar: the toolbar's height comes off the information pane.
    const QWidget* menu = menuWidget();
    const int clientTop = menu != nullptr && !menu->isHidden() ? menu->geometry().bottom() + 1 : 0;
    const int offset = m_pClient->geometry().top() - clientTop;
    const QRect offered(0, offset, m_pClient->width(), m_pClient->height());
    auto place = [offset](QWidget* pane, const QRect& rect) {
        pane->setGeometry(rect.translated(0, -offset));
    };
    place(m_pHistoryView, HistoryPaneRect(offered, m_pHistoryView->RightEdge()));
    place(m_pInfoView, InformationPaneRect(offered));
    place(m_nLayout == LAYOUT_RESULT ? static_cast<QWidget*>(m_pResultView) : m_pWaveView,
          MainPaneRect(offered));
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pClient && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        RecalcLayout();
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::PostWave(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (m_ctx.unpaced) {
        m_pWaveView->PostMessage(msg, wParam, lParam);
        return;
    }
    // At once: the pane takes each packet as it is parsed and draws at the next display
    // frame, so a posted event per packet would only add a wake-up. Handled here, a reset
    // keeps its place before the packets that follow it, as a posted one did.
    m_pWaveView->SendMessage(msg, wParam, lParam);
}

void CMainFrame::PostInfo(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Live readings are drawn only while the wave view fills the main pane.
    if (m_nLayout != LAYOUT_WAVE &&
        (msg == WM_INFO_PULSERATE || msg == WM_INFO_SENSE || msg == WM_INFO_TEMPERATURE)) {
        return;
    }
    if (msg != WM_INFO_RESULT && !m_ctx.unpaced) {
        // At once: the pane keeps the latest of each line and draws them at its next paint,
        // so a posted event per reading (one every two packets or so) would only add a
        // wake-up and a paint of its own.
        m_pInfoView->SendMessage(msg, wParam, lParam);
        return;
    }
    m_pInfoView->PostMessage(msg, wParam, lParam);
}

void CMainFrame::InvalidateInformation() {
    m_pInfoView->Invalidate();
}

void CMainFrame::ToggleWaveSpan() {
    m_pWaveView->ToggleSpan();
}

void CMainFrame::UpdateResultView() {
    m_pResultView->Analyze();
}

void CMainFrame::RebuildPens() {
    m_pWaveView->RebuildPens();
    PostWave(WM_WAVE_SETTINGS);
    m_pResultView->RebuildPens();
    m_pResultView->update(); // with the window's next paint, as the wave pane's new pens
}

LRESULT CMainFrame::OnAddHistory(WPARAM wParam, LPARAM lParam) {
    const auto* record = reinterpret_cast<const CHistoryRecord*>(lParam);
    if (record != nullptr) {
        m_pHistoryView->AddRow(static_cast<std::int16_t>(wParam), *record);
        AddSessionRecord(static_cast<std::int16_t>(wParam), *record);
    }
    return 0;
}

void CMainFrame::AddHistory(int error, const CHistoryRecord& record) {
    SendMessage(WM_ADD_HISTORY, static_cast<WPARAM>(error), reinterpret_cast<LPARAM>(&record));
}

void CMainFrame::PostCommand(UINT commandId) {
    PostMessage(WM_COMMAND, commandId, 0);
}

int CMainFrame::QueryDeviceState() {
    // The state the last poll read: a paint never waits for the monitor.
    return m_pDevice != nullptr ? m_nDevState : DEV_STATE_NO_LINK;
}
