// What the frame tells the four panes.
#include <QWidget>

#include "data/tenvra_doc.h"
#include "frame/main_frame.h"

void CMainFrame::CreatePanes() {
    m_pClient = new QWidget(this);
    m_pClient->setObjectName("client");
    setCentralWidget(m_pClient);
    m_pWaveView = new QWidget(m_pClient);
    m_pInfoView = new QWidget(m_pClient);
    m_pHistoryView = new QWidget(m_pClient);
    m_pResultView = new QWidget(m_pClient);
    m_pResultView->hide();
    RecalcLayout();
}

void CMainFrame::PostWave(UINT msg, WPARAM, LPARAM) {
    if (msg == WM_WAVE_RESET || msg == WM_WAVE_NEWDATA || msg == WM_WAVE_SETTINGS) {
        m_pWaveView->update();
    }
}

void CMainFrame::PostInfo(UINT msg, WPARAM, LPARAM) {
    // Live readings are drawn only while the wave view fills the main pane.
    if (m_nLayout != LAYOUT_WAVE &&
        (msg == WM_INFO_PULSERATE || msg == WM_INFO_SENSE || msg == WM_INFO_TEMPERATURE)) {
        return;
    }
    m_pInfoView->update();
}

void CMainFrame::InvalidateInformation() {
    m_pInfoView->update();
}

void CMainFrame::ToggleWaveSpan() {
    m_pWaveView->update();
}

void CMainFrame::UpdateResultView() {
    m_pResultView->update();
}

void CMainFrame::RebuildPens() {
    PostWave(WM_WAVE_SETTINGS);
    m_pResultView->repaint();
}

LRESULT CMainFrame::OnAddHistory(WPARAM, LPARAM) {
    return 0;
}

void CMainFrame::AddHistory(int error, const CHistoryRecord& record) {
    SendMessage(WM_ADD_HISTORY, static_cast<WPARAM>(error), reinterpret_cast<LPARAM>(&record));
}
