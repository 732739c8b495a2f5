#pragma once
// CMainFrame, the program's only top-level window: the toolbar, the five-pane status bar
// and the four panes in their two layouts; the connection cycle that opens a monitor, checks
// its version and sets it up; the measurement session driven by the frame timers and the
// messages of the link threads; the commands of the toolbar, menu, keys and outside callers.
//
// The frame implements what the lower layers ask of it (IDocFrame for the document,
// IDiscoveryFrame for discovery) and owns the one device object, the link threads with their
// four events, the discovery object and the window property.
//
// Source files: main_frame.cpp (creation, layout, status bar, destruction), frame_connect.cpp
// (connection cycle), frame_session.cpp (session controller), frame_commands.cpp (commands,
// menu, toolbar, keys), frame_panes.cpp (what the frame tells the panes), frame_monitors.cpp
// (another monitor in a copy of its own).
#include <QList>
#include <QMargins>
#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "data/doc_frame.h"
#include "data/result_file.h"
#include "data/session_log.h"
#include "data/tenvra_doc.h"
#include "device/device_discovery.h"
#include "device/link_threads.h"
#include "device/request_thread.h"
#include "frame/frame_context.h"
#include "platform/events.h"
#include "platform/ids.h"
#include "platform/messages.h"
#include "platform/writer_thread.h"
#include "timer/timer_schedule.h"
#include "views/pane_host.h"

class CAnimalDlg;
struct CClockReading;
class CHistoryView;
class CInformationView;
class CResultView;
class CWaveView;
class CDateTimeDlg;
class CUsbDevice;
class CWindowProperty;
class QAction;
class QLabel;
class QToolBar;

// Re-synchronises the monitor list when the backend gives no hot-plug reports.
constexpr UINT TIMER_RESYNC = 108;
constexpr unsigned TIMER_RESYNC_MS = 3000;
// The pause between two tries of the entry into View.
constexpr UINT TIMER_ENTER_VIEW = 110;
constexpr unsigned TIMER_ENTER_VIEW_MS = 100;
// A window request the monitor has not answered this long is said in the message pane.
constexpr UINT TIMER_MONITOR_WAIT = 111;
constexpr unsigned TIMER_MONITOR_WAIT_MS = 200;
// The pauses of the Animal command: after the animal record went out, and after the return
// to View.
// While rows wait for the study record, it is tried again on this timer.
constexpr UINT TIMER_STORE_RETRY = 113;
constexpr unsigned TIMER_STORE_RETRY_MS = 30000;
// The study record's writer thread: a row's job has ended.
constexpr UINT WM_STUDY_DONE = WM_USER + 0xA8;
// Asked when the window is closed during a recording.
constexpr const char* kCloseWhileRecording = "A measurement is being recorded. Close anyway?";

constexpr UINT TIMER_ANIMAL_PAUSE = 112;
constexpr unsigned TIMER_ANIMAL_PAUSE_MS = 20;

// A job of the writer thread has ended: its second part may run (frame_save.cpp).
constexpr UINT WM_WRITER_DONE = WM_USER + 0xB8;
// How long a close waits for the data files under way before it asks whether to go on
// waiting.
constexpr UINT TIMER_CLOSE_WAIT = 109;
constexpr unsigned TIMER_CLOSE_WAIT_MS = 10000;

// Layouts.
constexpr int LAYOUT_WAVE = 1;
constexpr int LAYOUT_RESULT = 3;

// Minimum client area (below the menu bar).
constexpr int FRAME_MIN_CLIENT_WIDTH = 400;
constexpr int FRAME_MIN_CLIENT_HEIGHT = 150;

// Status-bar pane indexes.
constexpr int PANE_MESSAGE = 0;
constexpr int PANE_ANIMAL = 1;
constexpr int PANE_STATE = 2;
constexpr int PANE_HEATER = 3;
constexpr int PANE_ERROR = 4;

// Commands of the lab's own work with the session (not sent from outside).
constexpr UINT ID_FILE_EXPORT_HISTORY = 32790; // File "Export History..."
constexpr UINT ID_VIEW_STATISTICS = 32791;     // View "Statistics"
constexpr UINT ID_FILE_OPEN_DATA = 32792;      // File "Open Data File..."
constexpr UINT ID_FILE_OPEN_MONITOR = 32793;   // File "Open Another Monitor..."
constexpr UINT ID_VIEW_STUDY = 32800;          // View "Study..."
constexpr UINT ID_FILE_SAVE_RESULT = 32794;    // File "Save Result As..."

// The lab store's sender reported a change (frame_lab.cpp).
constexpr UINT WM_LAB_STATUS = WM_USER + 0xB0;

class CLabSender;
struct CLabStatus;
class CStatisticsWindow;
class CStudyRecorder;
struct CRecordOutcome;
struct CStudyMeasurement;
struct CStudyEvent;
struct CStudyRows;
class CStudyWindow;
class IStudySource;
class IStudyStore;
class CReviewWindow;

class CMainFrame : public QMainWindow,
                   public CMsgWindow,
                   public IDocFrame,
                   public IDiscoveryFrame,
                   public IPaneCommands,
                   public IDeviceStateSource {
public:
    // Creates the toolbar, status bar, menu and panes, and registers for hot-plug reports.
    // The context's services must outlive the frame.
    explicit CMainFrame(const CFrameContext& context);
    ~CMainFrame() override;

    // ---- for the application, the tour and tests ----
    // A frame timer expired (the owner of a manual timer set calls this).
    void OnTimer(UINT id);
    // Runs command id as a WM_COMMAND would (disabled commands included, as keys do).
    // False for an id the frame does not handle.
    bool RunCommand(UINT id);
    // The command's enabled state as the toolbar shows it.
    bool IsCommandEnabled(UINT id) const;
    QAction* Action(UINT id) const;
    // The saved window rectangle (or, when none is saved, the first size) made to fit the
    // usable area of a screen present now (FitWindowRect); on a screen smaller than the
    // window's least size that size gives way.
    void RestoreWindowRect();
    // The window property (15 before a monitor is opened). False with errno set on failure.
    bool SetWindowProperty(int value);
    // "" when the property was set, else what is wrong, for the user.
    const std::string& WindowPropertyProblem() const;
    int WindowPropertyValue() const;
    std::string WindowPropertySocket() const;

    // An animal packet is held (not acknowledged) while its dialog is open.
    bool HoldsReader() const { return m_bReaderHeld; }
    bool IsConnected() const { return m_pDevice != nullptr && m_bLinkReady; }
    bool HasDevice() const override { return m_pDevice != nullptr; }
    bool RunsLinkThreads() const { return m_threads.IsRunning(); }
    // The window has closed: its threads are stopped and it handles no more messages.
    bool IsClosed() const { return m_bDestroyed; }
    // A window request is with the request thread, or its outcome waits to be handled.
    bool RequestsWorking() const { return m_requests.Working(); }
    // Window requests waiting for their turn.
    std::size_t RequestsWaiting() const { return m_requests.Waiting(); }
    CUsbDevice* Device() const { return m_pDevice.get(); }
    int Layout() const { return m_nLayout; }
    int DevState() const { return m_nDevState; }
    QString PaneText(int index) const;
    CWaveView* WaveView() const { return m_pWaveView; }
    CResultView* ResultView() const { return m_pResultView; }
    CInformationView* InformationView() const { return m_pInfoView; }
    CHistoryView* HistoryView() const { return m_pHistoryView; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    ITimerService& Timers() { return *m_pTimers; }
    // The one thread that writes the data files; tests hold it to play a slow disk.
    CWriterThread& Writer() { return m_writer; }
    // Data files queued or being written, or whose outcome is not shown yet.
    std::size_t WritesOutstanding() const { return m_writer.Outstanding(); }
    // A close is waiting for the data files under way.
    bool CloseWaitsForWrites() const { return m_bCloseWaiting; }
    // One record per history row, with what the export and the statistics need.
    const CSessionLog& Session() const { return m_session; }
    // The study record (frame_record.cpp): its store file ("" when none is kept), the rows
    // waiting for it as last reported, and its writer thread's jobs not yet shown (tests
    // wait for them with StudyWriter().WaitIdle and then RunStudyJobs).
    const std::string& StudyStorePath() const { return m_ctx.studyStore; }
    std::size_t StudyRowsWaiting() const { return m_nStudyWaiting; }
    CWriterThread& StudyWriter() { return m_studyWriter; }
    void RunStudyJobs() { m_studyWriter.RunFinished(); }
    // Rows of this monitor's day restored from the store (the device number; 0 = none yet).
    int RestoredDevice() const { return m_nRestoredDevice; }
    // The Statistics window once opened, else null.
    CStatisticsWindow* StatisticsWindow() const { return m_pStatistics; }
    CStudyWindow* StudyWindow() const { return m_pStudy; }
    // Opens the data file in a review window of its own; a file that cannot be read gets a
    // message naming it and the reader's reason, and nothing else happens. False then.
    bool OpenDataFile(const std::string& path);
    // Files dropped onto the main window: each local one as OpenDataFile.
    void OpenDroppedFiles(const QList<QUrl>& urls);
    // "Save Picture..." of the result pane and of a review window: PNG or PDF through Save
    // As. False when cancelled or not written (a message says why).
    bool SaveResultPicture();
    bool SaveReviewPicture(CReviewWindow& review);

    // ---- IDocFrame ----
    void ReportPulseRate(std::int16_t rate) override;
    void ReportSense(int sense) override;
    void ReportError(int error) override;
    void ResetWave() override;
    void InvalidateInformation() override;
    void AddHistory(int error, const CHistoryRecord& record) override;
    void ShowStatusMessage(const std::string& text) override;
    void SetNextRecordSeconds(int seconds) override;

    // ---- IDiscoveryFrame ----
    std::vector<int> DeviceIds() const override;
    void SetDeviceIds(const std::vector<int>& ids) override;
    int CurrentDeviceId() const override;
    void DropLink() override;
    void UpdateCaption() override;
    void ShowError(int code) override;
    void SelectDevice() override;

    // ---- what the panes ask ----
    void PostCommand(UINT commandId) override;
    int QueryDeviceState() override;

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- creation and layout (main_frame.cpp) ----
    void CreateStatusBar();
    void CreatePanes();
    void RecalcLayout();
    // The window manager's frame around the window; a usual one while it is not known yet.
    QMargins FrameMarginsGuess() const;
    void ShowWaveLayout();
    void ShowResultLayout();
    void OnDestroy();
    void SetPaneText(int index, const QString& text);
    void ShowState(int state);
    void ShowHeater();
    void ShowErrorText(const std::string& text);

    // ---- connection cycle (frame_connect.cpp) ----
    LRESULT OnStartConnect(WPARAM, LPARAM);
    LRESULT OnSelectDevice(WPARAM wParam, LPARAM);
    LRESULT OnDevVersion(WPARAM wParam, LPARAM lParam);
    LRESULT OnUsbReadError(WPARAM, LPARAM);
    LRESULT OnUpdateCaption(WPARAM, LPARAM);
    LRESULT OnEnterView(WPARAM, LPARAM);
    LRESULT OnEnumDevice(WPARAM, LPARAM);
    LRESULT OnDeviceChange(WPARAM wParam, LPARAM lParam);
    LRESULT OnDevIdMenu(WPARAM, LPARAM);
    void OnConnectTick();
    void ConnectSetUp();
    // The steps of the set-up after its first requests; each ends with the next one's
    // requests or dialog.
    void SetUpLinkReady(unsigned link);
    void SetUpMenuRead(unsigned link);
    void SetUpAskAnimal(unsigned link);
    void SetUpAnimalDialog(unsigned link);
    void SetUpFinish(unsigned link);
    // The handshake of the connect tick: one version request, and the give-up after the
    // sixth unanswered one.
    void AskDeviceVersion(unsigned link);
    void EnterView();
    // One try of the entry into View.
    void EnterViewTry(unsigned link);
    int OpenDevice();
    // The link lock of the chosen monitor; false (said once in the error pane and the log)
    // while another copy of the program holds it.
    bool TakeMonitorLock();
    void LetGoOfMonitor();
    // ids without those other copies hold; all of them when every one is held.
    std::vector<int> UnheldDeviceIds(const std::vector<int>& ids) const;
    // "Open another monitor..." (frame_monitors.cpp): the attached monitors no copy holds,
    // and a new copy of the program bound to the one chosen.
    std::vector<int> FreeMonitors() const;
    void OnOpenAnotherMonitor();
    void StartThreads();
    void StopThreads();
    void DestroyDevice();
    void TearDownLink(bool removed);
    // The device opened as link generation is still the one open.
    bool LinkStillUp(unsigned generation) const;
    // The Device ID dialog over the attached monitors: the chosen one, or the first.
    int RunDeviceIdDialog(const std::vector<int>& ids);
    // then runs once the clock dialog has closed, or at once when it is not shown.
    void ShowDeviceClock(std::function<void()> then = {});
    void OnClockTick();
    // One getTime into the Date & Time dialog (which must exist), then then.
    void ReadClockIntoDialog(std::function<void()> then = {});
    // The same after setTime when reading says so.
    void AskClockReading(std::shared_ptr<CClockReading> reading,
                         std::function<void()> then);
    void SetDeviceClock();
    void CloseLinkDialogs();
    // Runs the Animal dialog; true when the user pressed OK.
    bool RunAnimalDialog();
    // The profile's animal section as another copy may have left it.
    void TakeAnimalFromProfile();
    void TakeAnimalDialogFields();
    // The fields the user confirmed go into the store; the animal packet built from them,
    // for the monitor.
    struct AnimalPacketBytes {
        std::uint8_t bytes[PACKET_SIZE];
    };
    AnimalPacketBytes TakeAnimalDialogPacket();
    // An animal packet arrived while the dialog is open: its fields go into the dialog.
    void FillAnimalDialog();
    bool RunMenuDialog(MenuSettings& settings, std::int16_t& setPoint);
    void MenuCommandDialog();
    void MenuCommandEnd();
    void AnimalCommandDialog(unsigned link, bool asked);
    void AnimalCommandEnd(unsigned link, bool asked);
    bool RunMonitorDialog();
    bool RunTimerDialog(TimerList& values);

    // ---- window requests (frame_requests.cpp) ----
    // work runs on the request thread with the open device, done here afterwards: also when
    // the work could not run (no device, or the link went down first), so every operation
    // ends. A done that asks goes on with its operation before the requests that waited.
    void Ask(CRequestThread::Work work, CRequestThread::Done done = {});
    // getState; the outcome is 0 (not read) when the request could not run.
    void AskState(std::function<void(int)> done);
    LRESULT OnRequestDone(WPARAM, LPARAM);
    // Says "Waiting for the monitor..." when a request is not answered within
    // TIMER_MONITOR_WAIT_MS, and takes it back when it is.
    void WatchMonitorWait();
    void OnMonitorWaitTimer();
    // Keeps the requests back for ms (a pause of an operation, as the monitor sees it),
    // then goes on with then; the frame timer timerId paces it.
    void PauseRequests(UINT timerId, unsigned ms, std::function<void()> then);
    bool OnPauseTimer(UINT timerId);

    // ---- session controller (frame_session.cpp) ----
    void OnStateTick();
    LRESULT OnDevStateChange(WPARAM wParam, LPARAM lParam);
    // After the monitor's own Menu or Animal state: reads back the settings or the animal
    // record edited there.
    void ReadBackPanelEdit(int state);
    void OnTickTimer();
    // The packet queue's wake-up: takes the packets waiting, in order, each to its handler
    // below as its own message would.
    LRESULT OnDevPackets(WPARAM, LPARAM);
    void DeliverPacket(const CLinkPacket& packet);
    LRESULT OnWavePacket(WPARAM, LPARAM);
    // lParam: the parts of the block (LINK_PART_*) that came since the previous part C.
    LRESULT OnResultPacket(WPARAM, LPARAM parts);
    LRESULT OnAnimalPacket(WPARAM, LPARAM);
    LRESULT OnDevStatus(WPARAM wParam, LPARAM);
    LRESULT OnAddHistory(WPARAM wParam, LPARAM lParam);
    // Shows a held result, asks whether to keep it and queues its data file.
    void ShowResult(CHeldResult&& held);

    // ---- the result's data file on the writer thread (frame_save.cpp) ----
    // The current result's data file, written on the writer thread; its history row and
    // "Saved as" or the error box follow once it has been written, in the results' order.
    // studyRow (may be null): the result's row of the study record, recorded after the file
    // (with the name it was written under) in the same order.
    void QueueResultFile(const std::shared_ptr<CStudyMeasurement>& studyRow);
    void ShowSavedResult(const std::shared_ptr<CResultFile>& file,
                         const std::shared_ptr<CStudyMeasurement>& studyRow);
    // The error box with "Save As...": as often as the user asks, until a copy is queued.
    void OfferSaveElsewhere(const std::shared_ptr<CResultFile>& file, int row);
    // Save As for the result of file (its history row row); false when cancelled.
    bool QueueSaveAs(const std::shared_ptr<CResultFile>& file, int row);
    void ShowSavedCopy(const std::shared_ptr<CResultFile>& copy, int row);
    // File "Save Result As...": the latest kept result, written or not.
    void OnSaveResultAs();
    LRESULT OnWriterDone(WPARAM, LPARAM);
    // True (and the close is held) while data files are under way.
    bool WritesHoldClose();
    void OnCloseWaitTimer();

    // ---- the session's records, their export (frame_study.cpp) ----
    void AddSessionRecord(int error, const CHistoryRecord& record);
    // The data file of history row row (the name shown in the export).
    void NoteDataFile(int row, const std::string& path);
    void OnExportHistory();
    void ConnectStudy();
    void OnStatistics();
    void OnStudy();
    void OnOpenDataFile();
    // name: the proposed file name without folder and suffix (PictureFileBase).
    bool SavePictureAs(const QString& caption, const std::string& name,
                       const std::function<void(QPainter&, int, int)>& draw, QSize paneSize);
    void RefreshStatistics();
    int PreliminaryCount() const;
    void OnStart();
    void OnSweep();
    void ReturnToView(bool variantB);
    void ShowAnimalNumber();
    // Sets the acknowledge event: the reader may read on.
    void ReleaseReader();

    // ---- commands (frame_commands.cpp) ----
    LRESULT OnCommandMsg(WPARAM wParam, LPARAM);
    void CreateCommands();
    void UpdateCommandUI();
    void OnMenuCommand();
    void OnAnimalCommand();
    void OnMonitorCommand();
    void OnTimerCommand();
    void SendDeviceCommand(int code);
    bool DeviceCommandEnabled(UINT id) const;

    // ---- panes (frame_panes.cpp) ----
    void PostWave(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    void PostInfo(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    void ToggleWaveSpan();
    void UpdateResultView();
    void RebuildPens();

    static const CMsgEntry<CMainFrame> kMessageTable[];

    // ---- the lab store (frame_lab.cpp) ----
    void StartLabSender();
    void StopLabSender();
    void WakeLabSender();
    LRESULT OnLabStatus(WPARAM, LPARAM);
    void ShowLabStatus(const CLabStatus& status);

    CFrameContext m_ctx;
    CTenvraDoc& m_doc;
    IPrompt& m_prompt;
    std::unique_ptr<ITimerService> m_pOwnTimers;
    ITimerService* m_pTimers = nullptr;

    // Panes.
    CWaveView* m_pWaveView = nullptr;
    CInformationView* m_pInfoView = nullptr;
    CHistoryView* m_pHistoryView = nullptr;
    CResultView* m_pResultView = nullptr;
    QWidget* m_pClient = nullptr;
    int m_nLayout = LAYOUT_WAVE;

    // Bars and commands.
    QToolBar* m_pToolBar = nullptr;
    std::array<QLabel*, 5> m_panes{};
    std::map<UINT, QAction*> m_actions;

    // Connection cycle.
    std::unique_ptr<CUsbDevice> m_pDevice;
    unsigned m_nLinkGeneration = 0; // counts the opens
    bool m_bLinkOpened = false;
    bool m_bLinkReady = false;
    bool m_bAskAnimal = false;
    UINT m_nTimerId = 0;
    int m_nHandshakeFailures = 0;
    bool m_bAccessDeniedShown = false;
    int m_nLockedDevId = -1;          // the monitor whose link lock this copy holds
    int m_nInUseShown = -1;           // the monitor the error pane says is in use
    QString m_inUseText;              // and the message pane's text for it
    bool m_bLockProblemLogged = false;
    bool m_bResyncing = false;       // inside a TIMER_RESYNC scan
    std::vector<int> m_resyncIds;    // the monitor list before it
    bool m_bChoosingDevice = false;  // the Device ID dialog is open
    CEvent m_hStopEvent{true, false};
    CEvent m_hRunEvent{true, false};
    CEvent m_hAckEvent{true, false};
    bool m_bReaderHeld = false;
    // The reader waits for the acknowledgement of the packet being handled (all of them
    // without the queue; with it, an animal packet and "ID_MENU" only).
    bool m_bReaderWaits = false;
    CEvent m_hPollEvent{true, false};
    CPacketQueue m_packets; // before the threads, which push into it
    CLinkThreads m_threads;
    CRequestThread m_requests{*this, WM_DEV_REQUESTDONE};
    std::map<UINT, std::function<void()>> m_pauses; // by timer id
    std::uint64_t m_nWaitRequest = 0;               // the request the wait timer watches
    bool m_bWaitShown = false;    // "Waiting for the monitor..." is in the message pane
    QString m_waitCovered;        // what the message pane said before
    bool m_bConnectBusy = false;  // a step of the connect tick or set-up waits
    bool m_bStatePolling = false; // a state poll waits for the monitor
    bool m_bCommandBusy = false;  // the Menu or Animal command is under way
    bool m_bClockReading = false; // a clock tick's read waits for the monitor
    int m_nEnterViewTries = 0;
    bool m_bEnterViewHeld = false; // the requests wait for WM_ENTER_VIEW
    std::unique_ptr<CDeviceDiscovery> m_pDiscovery;
    std::unique_ptr<CWindowProperty> m_pProperty;
    std::unique_ptr<CAnimalDlg> m_pAnimalDlg; // the single instances
    std::unique_ptr<CDateTimeDlg> m_pClockDlg;  // made on first use
    bool m_bDestroyed = false;
    CSessionLog m_session;
    // ---- the study record (frame_record.cpp) ----
    void StartStudyRecord();
    // The row of the result being shown, its set decided (kept: it is in the history).
    std::shared_ptr<CStudyMeasurement> MakeStudyRow(bool kept);
    // After the result's data file (if any) is written: the row into the store.
    void RecordStudyRow(const std::shared_ptr<CStudyMeasurement>& row,
                        const std::string& dataFile);
    void RecordStudyEvent(const char* kind, const std::string& target, const std::string& study,
                          const std::string& reason);
    // A history row's result saved later (Save As) to dataFile: an event with its name and
    // hash, the row's own staying as written.
    void RecordSavedFile(int row, const std::string& dataFile);
    CStudyEvent MakeStudyEvent(const char* kind, const std::string& target,
                               const std::string& study, const std::string& reason);
    void ShowStoreOutcome(const CRecordOutcome& outcome);
    // This monitor's rows of today from the store into the history and the statistics.
    void RestoreStudyDay(int device);
    void ApplyRestoredDay(const CStudyRows& rows, int device);
    void OnStoreRetry();
    void OnExcludeRow(int row, bool excluded);
    void OnNewSet();
    bool IsRecording() const;
    LRESULT OnStudyDone(WPARAM, LPARAM);
    std::shared_ptr<CStudyRecorder> m_pRecorder; // used by the writer thread's jobs only
    CWriterThread m_studyWriter{this, WM_STUDY_DONE};
    std::string m_strHost, m_strUser;
    std::string m_strSetId, m_strSetAnimal; // the current set and its animal
    bool m_bNewSetPending = false;          // "New set": the next kept result starts it
    int m_nSetKept = 0;                     // kept results in the current set
    std::shared_ptr<CStudyMeasurement> m_pHistoryRow; // the row whose history line comes now
    int m_nRestoredDevice = 0;
    bool m_bStoreBoxShown = false; // the problem was told in a box (once until it works)
    std::size_t m_nStudyWaiting = 0;
    CStatisticsWindow* m_pStatistics = nullptr; // a child window of the frame
    std::unique_ptr<CLabSender> m_pLabSender;  // only with a lab server
    QLabel* m_pLabPane = nullptr;
    std::string m_labProblemShown;
    // The Study window reads and writes the study record through a store object of its own
    // on this (the user-interface) thread; the window is deleted before them.
    std::unique_ptr<IStudyStore> m_pStudyStore;
    std::unique_ptr<IStudySource> m_pStudySource;
    CStudyWindow* m_pStudy = nullptr;

    // Session controller.
    int m_nDevState = 1;
    std::int16_t m_nPrevState = 1;
    std::int16_t m_nMeasureState = 1;
    bool m_bStateArmed = false;
    int m_nResultCountdown = 0;
    int m_nNextRecordSecs = 0;
    bool m_bSweepToggled = false;
    int m_nShownError = ERR_NONE;

    // The results and their data files.
    std::deque<CHeldResult> m_heldResults;    // came while an earlier one was asked about
    bool m_bKeepingResult = false;            // "Save to File?" or Save As is open for one
    std::shared_ptr<CResultFile> m_pKeptFile; // the latest kept result, for Save Result As
    int m_nKeptRow = -1;                      // and its history row
    bool m_bCloseWaiting = false;
    bool m_bCloseGaveUp = false;     // the user closed without the files the disk held up
    bool m_bAskingCloseWait = false; // whether to wait longer is being asked
    bool m_bCloseConfirmed = false;  // a close was asked for and not refused
    CWriterThread m_writer{this, WM_WRITER_DONE};
};
