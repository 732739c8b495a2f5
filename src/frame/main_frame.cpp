#include "frame/main_frame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <cerrno>

#include "data/tenvra_doc.h"
#include "device/usb_device.h"
#include "frame/frame_texts.h"
#include "frame/window_fit.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "platform/prompt.h"
#include "platform/timers.h"
#include "platform/window_property.h"
#include "settings/animal_dlg.h"
#include "settings/date_time_dlg.h"
#include "study/lab_sender.h"
#include "study/study_store.h"
#include "study/study_store_source.h"
#include "views/history_view.h"
#include "views/information_view.h"
#include "views/result_view.h"
#include "views/study_window.h"
#include "views/wave_view.h"

const CMsgEntry<CMainFrame> CMainFrame::kMessageTable[] = {
    {WM_DEV_WAVEPACKET, &CMainFrame::OnWavePacket},
    {WM_DEV_RESULTPACKET, &CMainFrame::OnResultPacket},
    {WM_ENTER_VIEW, &CMainFrame::OnEnterView},
    {WM_DEV_STATUS, &CMainFrame::OnDevStatus},
    {WM_DEV_ANIMALPACKET, &CMainFrame::OnAnimalPacket},
    {WM_ADD_HISTORY, &CMainFrame::OnAddHistory},
    {WM_UPDATE_CAPTION, &CMainFrame::OnUpdateCaption},
    {WM_DEV_VERSION, &CMainFrame::OnDevVersion},
    {WM_START_CONNECT, &CMainFrame::OnStartConnect},
    {WM_USB_READERROR, &CMainFrame::OnUsbReadError},
    {WM_DEV_STATECHANGE, &CMainFrame::OnDevStateChange},
    {WM_SELECT_DEVICE, &CMainFrame::OnSelectDevice},
    {WM_ENUM_DEVICE, &CMainFrame::OnEnumDevice},
    {WM_DEV_IDMENU, &CMainFrame::OnDevIdMenu},
    {WM_DEV_PACKETS, &CMainFrame::OnDevPackets},
    {WM_DEVICECHANGE, &CMainFrame::OnDeviceChange},
    {WM_LAB_STATUS, &CMainFrame::OnLabStatus},
    {WM_COMMAND, &CMainFrame::OnCommandMsg},
    {WM_DEV_REQUESTDONE, &CMainFrame::OnRequestDone},
    {WM_STUDY_DONE, &CMainFrame::OnStudyDone},
    {WM_WRITER_DONE, &CMainFrame::OnWriterDone},
};

CMainFrame::CMainFrame(const CFrameContext& context)
    : m_ctx(context), m_doc(*context.doc), m_prompt(*context.prompt) {
    if (m_ctx.timers != nullptr) {
        m_pTimers = m_ctx.timers;
    } else {
        m_pOwnTimers = std::make_unique<CFrameTimers>([this](UINT id) { OnTimer(id); });
        m_pTimers = m_pOwnTimers.get();
    }
    m_doc.SetFrame(this);
    if (m_ctx.boundDevId >= 0) {
        m_doc.m_devId = static_cast<std::int16_t>(m_ctx.boundDevId);
    }
    // A simulated session says so from the first moment, not only from the first connect tick.
    setWindowTitle(QString(kProgramCaption) + QString::fromStdString(m_ctx.captionSuffix));
    // A result gives the frame the keyboard, and the panes' keys work there too.
    setFocusPolicy(Qt::StrongFocus);

    m_pDiscovery = std::make_unique<CDeviceDiscovery>(*m_ctx.backend, *this, *this);
    m_pProperty = std::make_unique<CWindowProperty>(*this, m_ctx.propertyFolder);
    m_packets.SetWindow(this, WM_DEV_PACKETS);

    CreateCommands();
    CreateStatusBar();
    StartLabSender();
    CreatePanes();
    ConnectStudy();
    StartStudyRecord();
    m_pAnimalDlg = std::make_unique<CAnimalDlg>(m_prompt, m_doc.Pref(), this);

    // Without hot-plug reports nothing would ever tell the frame about a monitor plugged in
    // later, so the list is re-synchronised on a timer of its own.
    if (!m_pDiscovery->Register()) {
        CDebugLog::Write('N', 'S', "Hot-plug registration failed");
        m_prompt.MessageBox(kHotplugUnavailable, kProgramCaption, MB_OK | MB_ICONINFORMATION);
        m_pTimers->SetTimer(TIMER_RESYNC, TIMER_RESYNC_MS);
    }

    // The minimum client area of 400 by 150 lies below the menu bar.
    setMinimumSize(FRAME_MIN_CLIENT_WIDTH,
                   FRAME_MIN_CLIENT_HEIGHT + menuBar()->sizeHint().height());
    resize(1024, 700);
    UpdateCommandUI();
}

CMainFrame::~CMainFrame() {
    // Before the store it reads.
    delete m_pStudy;
    m_pStudy = nullptr;
    OnDestroy();
    m_doc.SetFrame(nullptr);
    CloseLinkDialogs();
    DestroyDevice();
    m_pAnimalDlg.reset();
    m_pClockDlg.reset();
    m_pDiscovery.reset();
    m_pProperty.reset();
    m_pOwnTimers.reset();
    CDebugLog::Close();
}

LRESULT CMainFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (m_bDestroyed) {
        return 0; // the threads are stopped: what they posted before has nobody to show it
    }
    DispatchMsg(this, kMessageTable, msg, wParam, lParam, result);
    UpdateCommandUI();
    return result;
}

void CMainFrame::OnTimer(UINT id) {
    if (m_bDestroyed) {
        return;
    }
    switch (id) {
    case TIMER_CONNECT:
        OnConnectTick();
        break;
    case TIMER_TICK:
        OnTickTimer();
        break;
    case TIMER_STATE:
        OnStateTick();
        break;
    case TIMER_CLOCK:
        OnClockTick();
        break;
    case TIMER_MONITOR_WAIT:
        OnMonitorWaitTimer();
        break;
    case TIMER_STORE_RETRY:
        OnStoreRetry();
        break;
    case TIMER_RESYNC:
        m_resyncIds = DeviceIds();
        m_bResyncing = true;
        m_pDiscovery->Scan(SCAN_RESYNC, -1);
        m_bResyncing = false;
        break;
    case TIMER_CLOSE_WAIT:
        OnCloseWaitTimer();
        break;
    default:
        OnPauseTimer(id);
        break;
    }
    UpdateCommandUI();
}

// ---- status bar ------------------------------------------------------------------------

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(QString(kIndicators[i].blanks, QLatin1Char(' ')), bar);
        label->setObjectName(QString::number(kIndicators[i].id));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        m_panes[i] = label;
        if (kIndicators[i].width == 0) {
            label->setMinimumWidth(1);
            label->setText(kIdleMessage);
            bar->addWidget(label, 1);
        } else {
            label->setFixedWidth(kIndicators[i].width);
            bar->addPermanentWidget(label);
        }
    }
}

void CMainFrame::SetPaneText(int index, const QString& text) {
    if (index < 0 || index >= static_cast<int>(m_panes.size())) {
        return;
    }
    m_panes[index]->setText(text);
    m_panes[index]->setToolTip(
        m_panes[index]->width() < m_panes[index]->sizeHint().width() ? text.trimmed() : QString());
    // The label paints it with the window's next paint; a repaint() here would paint all that
    // waits in the window (the history pane after an append, say) inside the caller's handler.
    if (m_ctx.repaintAtOnce) {
        m_panes[index]->repaint();
    }
}

QString CMainFrame::PaneText(int index) const {
    if (index < 0 || index >= static_cast<int>(m_panes.size())) {
        return {};
    }
    return m_panes[index]->text();
}

void CMainFrame::ShowStatusMessage(const std::string& text) {
    SetPaneText(PANE_MESSAGE, QString::fromStdString(text));
}

void CMainFrame::ShowState(int state) {
    SetPaneText(PANE_STATE, DeviceStateText(state));
}

void CMainFrame::ShowHeater() {
    SetPaneText(PANE_HEATER, m_doc.m_heaterStatus[3] == 0 ? kCheckHeater : kNoValue);
}

void CMainFrame::ShowError(int code) {
    m_nShownError = code;
    if (code == ERR_SYSTEM) {
        ShowErrorText(SystemErrorText(errno));
        return;
    }
    SetPaneText(PANE_ERROR, ErrorPaneText(code));
}

void CMainFrame::ShowErrorText(const std::string& text) {
    SetPaneText(PANE_ERROR, QString::fromStdString(text));
}

// ---- layout ----------------------------------------------------------------------------

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    RecalcLayout();
}

void CMainFrame::ShowResultLayout() {
    if (m_nLayout == LAYOUT_RESULT) {
        return;
    }
    m_nLayout = LAYOUT_RESULT;
    UpdateResultView();
    m_pResultView->setObjectName(QString::number(AFX_IDW_PANE_FIRST));
    m_pWaveView->setObjectName(QString::number(IDW_PANE_RESULT));
    m_pWaveView->hide();
    m_pResultView->show();
    m_pInfoView->show();
    m_pHistoryView->show();
    m_pResultView->setFocus();
    RecalcLayout();
}

void CMainFrame::ShowWaveLayout() {
    if (m_nLayout == LAYOUT_WAVE) {
        return;
    }
    if (m_nTimerId == 0) {
        m_pTimers->SetTimer(TIMER_TICK, 1000);
    }
    m_nLayout = LAYOUT_WAVE;
    m_pWaveView->setObjectName(QString::number(AFX_IDW_PANE_FIRST));
    m_pResultView->setObjectName(QString::number(IDW_PANE_RESULT));
    m_pResultView->hide();
    m_pWaveView->show();
    m_pInfoView->show();
    m_pHistoryView->show();
    m_pWaveView->setFocus();
    RecalcLayout();
    InvalidateInformation();
}

// ---- window rectangle ------------------------------------------------------------------

void CMainFrame::RestoreWindowRect() {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    m_doc.Pref().GetFrameRect(left, top, right, bottom);
    // Saved as the window's position with its inner size (OnDestroy).
    CWindowBox box{left, top, static_cast<long long>(right) - left,
                   static_cast<long long>(bottom) - top};
    const bool saved = box.width > 0 && box.height > 0;
    std::vector<QRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        areas.push_back(primary->availableGeometry());
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) {
            areas.push_back(screen->availableGeometry());
        }
    }
    if (!saved) {
        // The first start: the size the window has, where the window manager puts it.
        box = {areas.empty() ? 0 : areas.front().x(), areas.empty() ? 0 : areas.front().y(),
               width(), height()};
    }
    // The window manager's frame counts too: its title bar must stay in reach.
    const QMargins frame = FrameMarginsGuess();
    box.width += frame.left() + frame.right();
    box.height += frame.top() + frame.bottom();
    const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize least(FRAME_MIN_CLIENT_WIDTH,
                      FRAME_MIN_CLIENT_HEIGHT + menuBar()->sizeHint().height());
    const QRect outer = FitWindowRect(box, areas, least + frameSize);
    const QSize inner = outer.size() - frameSize;
    setMinimumSize(least.boundedTo(inner));
    if (saved) {
        move(outer.topLeft());
    }
    resize(inner);
}

QMargins CMainFrame::FrameMarginsGuess() const {
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    if (!known.isNull()) {
        return known;
    }
    // Not shown yet, so not known: room for a usual title bar and border.
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return QMargins(4, title + 4, 4, 4);
}

// ---- window property -------------------------------------------------------------------

bool CMainFrame::SetWindowProperty(int value) {
    return m_pProperty->Set(value);
}

const std::string& CMainFrame::WindowPropertyProblem() const {
    return m_pProperty->Problem();
}

int CMainFrame::WindowPropertyValue() const {
    return m_pProperty->Value();
}

std::string CMainFrame::WindowPropertySocket() const {
    return m_pProperty->SocketPath();
}

// ---- showing and closing ---------------------------------------------------------------

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    PostMessage(WM_UPDATE_CAPTION, 0, 0);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Nothing else is lost by a close: every result is in the study record.
    if (!m_bDestroyed && !m_bCloseConfirmed && IsRecording() &&
        m_prompt.MessageBox(kCloseWhileRecording, kProgramCaption, MB_YESNO | MB_ICONQUESTION) !=
            IDYES) {
        event->ignore();
        return;
    }
    m_bCloseConfirmed = true; // not asked again when the close waits for the data files
    if (WritesHoldClose()) {
        // Closed once the data files under way are written and their outcome shown.
        event->ignore();
        return;
    }
    OnDestroy();
    QMainWindow::closeEvent(event);
    event->accept();
}

void CMainFrame::OnDestroy() {
    if (m_bDestroyed) {
        return;
    }
    m_bDestroyed = true;
    // Each step stands alone: a failing one must not keep the others from running. A monitor
    // that stopped answering gets no link command and cannot hold the close: the stop below
    // cancels the status poll it hangs in.
    if (m_pDevice != nullptr) {
        // The window's requests still waiting are let go first; one the monitor does not
        // answer is cancelled, so the link command below finds the command lock free.
        m_requests.Stop();
        m_pDevice->sendLinkBeforeClose();
        std::this_thread::yield();
    }
    // The window's position with its inner size, so that the next start, which moves and
    // resizes the same way, puts it back exactly (decorations do not add up start by start).
    const QRect rect(pos(), size());
    m_doc.SaveWindowRect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
    StopThreads();
    // The rows under way reach the store (or the outbox) before the program ends; a disk
    // that does not answer is let go of after a while, its rows then in the outbox file.
    m_studyWriter.Stop(5000);
    StopLabSender();
    m_pProperty->Remove();
    m_pDiscovery->Unregister();
    for (UINT id : {TIMER_CONNECT, TIMER_TICK, TIMER_STATE, TIMER_CLOCK, TIMER_RESYNC,
                    TIMER_ENTER_VIEW, TIMER_MONITOR_WAIT, TIMER_ANIMAL_PAUSE, TIMER_STORE_RETRY,
                    TIMER_CLOSE_WAIT}) {
        m_pTimers->KillTimer(id);
    }
    m_pauses.clear();
    // A close has waited already (or the user chose not to); a frame destroyed without one
    // still lets the files under way be written, as long as the disk answers.
    m_writer.Stop(m_bCloseGaveUp ? 0 : TIMER_CLOSE_WAIT_MS);
}
