// The lab store: the sender that copies this PC's study record to the lab's server, and
// what the status bar and the message pane say of it. The sender runs on its own thread
// and only ever posts WM_LAB_STATUS; the frame reads the status it last reported.
#include <QLabel>
#include <QStatusBar>

#include "frame/main_frame.h"
#include "platform/debug_log.h"
#include "study/lab_sender.h"
#include "study/store_address.h"

namespace {

// The PC's own store is looked at this often without a wake-up: a result's row reaches the
// server within about this time even when nothing wakes the sender.
constexpr int kLabCheckMs = 500;

} // namespace

void CMainFrame::StartLabSender() {
    if (m_ctx.labServer.empty() || m_ctx.studyStore.empty()) {
        return;
    }
    m_pLabPane = new QLabel(statusBar());
    m_pLabPane->setObjectName("labStore");
    m_pLabPane->setFrameShape(QFrame::Panel);
    m_pLabPane->setFrameShadow(QFrame::Sunken);
    statusBar()->insertPermanentWidget(1, m_pLabPane); // first after the message pane
    CLabSenderOptions options;
    options.checkMs = kLabCheckMs;
    m_pLabSender = std::make_unique<CLabSender>(
        m_ctx.studyStore, m_ctx.labServer,
        [this](const CLabStatus&) { PostMessage(WM_LAB_STATUS, 0, 0); }, options);
    ShowLabStatus(CLabStatus{});
    m_pLabSender->Start();
}

void CMainFrame::StopLabSender() {
    if (m_pLabSender) {
        m_pLabSender->Stop();
    }
}

void CMainFrame::WakeLabSender() {
    if (m_pLabSender) {
        m_pLabSender->Wake();
    }
}

LRESULT CMainFrame::OnLabStatus(WPARAM, LPARAM) {
    if (m_pLabSender) {
        ShowLabStatus(m_pLabSender->Status());
    }
    return 0;
}

void CMainFrame::ShowLabStatus(const CLabStatus& status) {
    if (m_pLabPane == nullptr) {
        return;
    }
    m_pLabPane->setText(QString::fromStdString(LabStatusText(status)));
    m_pLabPane->setToolTip(QString::fromStdString(
        status.problem.empty()
            ? "The study record is copied to the lab server " +
                  DisplayServerAddress(m_ctx.labServer)
            : status.problem));
    // Each new reason once in the message pane, in a few words (the pane's tool tip and the
    // log keep the whole text); the pane keeps the count.
    if (status.problem != m_labProblemShown) {
        m_labProblemShown = status.problem;
        if (!status.problem.empty()) {
            CDebugLog::Write('N', 'P', "Frame->LabStore: %s", status.problem.c_str());
            ShowStatusMessage("Lab store: " + status.brief);
        }
    }
}
