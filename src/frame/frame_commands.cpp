// The commands: one action per command id with its enable rule, the toolbar, the menu,
// the keys, and the Menu, Animal, Monitor and Timer commands.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QToolBar>
#include <memory>

#include "data/tenvra_doc.h"
#include "device/usb_device.h"
#include "frame/frame_texts.h"
#include "frame/main_frame.h"
#include "frame/tool_icons.h"
#include "views/pane_keys.h"

namespace {

// When a command may be used. DeviceCommandEnabled turns the rule into a yes or no from the
// current state; Always has no case of its own there and takes the default.
enum class ERule { Always, Device, Sweep, KeptResult };

struct CCommandRow {
    UINT id;
    const char* text;
    const char* tip;    // tool tip; "" for menu items
    const char* prompt; // the message pane's fly-by text
    ERule rule;
};

// Each id stands here once, because FindCommand takes the first match and m_actions is keyed by
// id. A new row also needs a case in RunCommand, or its action does nothing. The last four rows
// get an action but no place in the menus or toolbar built below.
constexpr CCommandRow kCommands[] = {
    {ID_DEV_START, "S/S", "Start/Stop", "Start or stop a measurement", ERule::Device},
    {ID_DEV_UP, "Up", "Up", "The monitor's up key", ERule::Device},
    {ID_DEV_DOWN, "Down", "Down", "The monitor's down key", ERule::Device},
    {ID_DEV_MENU, "M", "Menu", "The monitor's measurement settings", ERule::Device},
    {ID_DEV_ANIMAL, "B", "Animal", "The animal information", ERule::Device},
    {ID_DEV_SWEEP, "SPD", "Sweep speed", "Switch the sweep between 1000 and 2000 samples",
     ERule::Sweep},
    {ID_SETTING_TIMER, "Timer", "", "Timer Mode recording schedule", ERule::Always},
    {ID_SETTING_MONITOR, "Monitor", "", "Display and data file settings", ERule::Always},
    {ID_APP_ABOUT, "About Tenvra7B(&A)...", "", "Program information and version",
     ERule::Always},
    {ID_APP_EXIT, "Exit(&X)", "", "Quit the program", ERule::Always},
    {ID_FILE_EXPORT_HISTORY, "Export History(&E)...", "",
     "Write the history with the animal information to a CSV file", ERule::Always},
    {ID_FILE_OPEN_DATA, "Open Data File(&O)...", "",
     "Show a saved recording in a window of its own", ERule::Always},
    {ID_FILE_SAVE_RESULT, "Save Result As(&S)...", "",
     "Write the latest kept result's data file under a name of your choice", ERule::KeptResult},
    {ID_FILE_OPEN_MONITOR, "Open Another Monitor(&M)...", "",
     "Start a window of its own for one more attached monitor", ERule::Always},
    {ID_VIEW_STATISTICS, "Statistics(&T)", "",
     "Mean and standard deviation of the current animal's measurements", ERule::Always},
    {ID_VIEW_STUDY, "Study(&U)...", "",
     "A study over days: animals by day, groups, rules, trends and its report", ERule::Always},
    {ID_VIEW_WAVE, "Wave layout", "", "", ERule::Always},
    {ID_VIEW_RESULT, "Result layout", "", "", ERule::Always},
    {ID_DEV_VIEW, "Monitor to View", "", "", ERule::Always},
    {ID_DEV_CLOCK, "Monitor clock", "", "", ERule::Always},
};

// The desktop's usual shortcuts for the File menu's entries.
struct CShortcut {
    UINT id;
    const char* keys;
};

// Each id here must also have a row in kCommands: CreateCommands looks the action up and uses it
// without a null test. The same holds for kToolButtons, apart from its separators.
constexpr CShortcut kShortcuts[] = {
    {ID_FILE_OPEN_DATA, "Ctrl+O"},
    {ID_FILE_EXPORT_HISTORY, "Ctrl+E"},
    {ID_APP_EXIT, "Ctrl+Q"},
};

// The pointer leads into the constant table, so it stays valid for the whole run; an unknown id
// gives null.
const CCommandRow* FindCommand(UINT id) {
    for (const CCommandRow& row : kCommands) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

struct CToolButton {
    UINT id; // 0 = separator
    EToolPicture picture;
};

// The order here is the order on the toolbar. A separator's picture is only a filler that is not
// read.
constexpr CToolButton kToolButtons[] = {
    {ID_DEV_START, EToolPicture::StartStop}, {0, EToolPicture::StartStop},
    {ID_DEV_UP, EToolPicture::Up},           {ID_DEV_DOWN, EToolPicture::Down},
    {0, EToolPicture::StartStop},            {ID_DEV_MENU, EToolPicture::Menu},
    {0, EToolPicture::StartStop},            {ID_DEV_ANIMAL, EToolPicture::Animal},
    {ID_DEV_SWEEP, EToolPicture::Speed},
};

} // namespace

// The actions are made first, since the icons, shortcuts, menus and toolbar below all take them
// from m_actions. Menu and toolbar share one action per command, so enabling it once changes both.
// Call this once: a second call would add the menus and the toolbar again.
void CMainFrame::CreateCommands() {
    for (const CCommandRow& row : kCommands) {
        auto* action = new QAction(QString::fromUtf8(row.text), this);
        action->setData(row.id);
        action->setObjectName(QString::number(row.id));
        if (*row.tip != '\0') {
            // The button's keys in its tip, so that they can be learnt where they are used.
            const std::string keys = PaneKeyNames(row.id);
            action->setToolTip(
                QString::fromUtf8(row.tip) +
                (keys.empty() ? QString() : " (" + QString::fromStdString(keys) + ")"));
        }
        action->setStatusTip(row.prompt);
        // The connection outlives the loop, so the lambda holds a copy of the id and not a
        // reference to the loop's row.
        const UINT id = row.id;
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        m_actions[row.id] = action;
    }
    for (const CToolButton& button : kToolButtons) {
        if (button.id != 0) {
            m_actions[button.id]->setIcon(ToolIcon(button.picture));
        }
    }
    for (const CShortcut& shortcut : kShortcuts) {
        m_actions[shortcut.id]->setShortcut(QKeySequence(QString::fromLatin1(shortcut.keys)));
    }

    QMenu* file = menuBar()->addMenu("File(&F)");
    file->addAction(m_actions[ID_FILE_OPEN_DATA]);
    file->addAction(m_actions[ID_FILE_SAVE_RESULT]);
    file->addAction(m_actions[ID_FILE_EXPORT_HISTORY]);
    file->addSeparator();
    file->addAction(m_actions[ID_FILE_OPEN_MONITOR]);
    file->addSeparator();
    file->addAction(m_actions[ID_APP_EXIT]);
    QMenu* setting = menuBar()->addMenu("Setting(&S)");
    setting->addAction(m_actions[ID_SETTING_TIMER]);
    setting->addAction(m_actions[ID_SETTING_MONITOR]);
    QMenu* view = menuBar()->addMenu("View(&V)");
    view->addAction(m_actions[ID_VIEW_STATISTICS]);
    view->addAction(m_actions[ID_VIEW_STUDY]);
    QMenu* help = menuBar()->addMenu("HELP(&H)");
    help->addAction(m_actions[ID_APP_ABOUT]);

    m_pToolBar = addToolBar("Toolbar");
    m_pToolBar->setObjectName("toolbar");
    m_pToolBar->setIconSize(QSize(48, 24));
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_pToolBar->setMovable(false);
    m_pToolBar->setFloatable(false);
    // Prevent, unlike Qt's NoContextMenu, does not pass the right click on to the main window,
    // whose own popup would let the user hide the toolbar.
    m_pToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    for (const CToolButton& button : kToolButtons) {
        if (button.id == 0) {
            m_pToolBar->addSeparator();
        } else {
            m_pToolBar->addAction(m_actions[button.id]);
        }
    }
}

// Looks up with find, so asking for an unknown id gives null and adds no empty entry to the map.
QAction* CMainFrame::Action(UINT id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// Works the rule out afresh from the device, its state and the kept file; it does not touch the
// action. UpdateCommandUI carries the answer over to the actions.
bool CMainFrame::DeviceCommandEnabled(UINT id) const {
    const CCommandRow* row = FindCommand(id);
    if (row == nullptr) {
        return false;
    }
    switch (row->rule) {
    case ERule::Device:
        return m_pDevice != nullptr && m_nDevState != DEV_STATE_ADJUST;
    // Stricter than Device: while the state is DEV_STATE_RECORD, Start/Stop stays enabled but the
    // sweep cannot be switched.
    case ERule::Sweep:
        return m_pDevice != nullptr && m_nDevState != DEV_STATE_ADJUST &&
               m_nDevState != DEV_STATE_PRESS && m_nDevState != DEV_STATE_RECORD;
    case ERule::KeptResult:
        return m_pKeptFile != nullptr && !m_pKeptFile->bytes.empty();
    default:
        return true;
    }
}

// Reports what the last UpdateCommandUI set, so it can lag behind DeviceCommandEnabled until that
// runs again.
bool CMainFrame::IsCommandEnabled(UINT id) const {
    const QAction* action = Action(id);
    return action != nullptr && action->isEnabled();
}

void CMainFrame::UpdateCommandUI() {
    for (const auto& [id, action] : m_actions) {
        const bool enabled = DeviceCommandEnabled(id);
        if (action->isEnabled() != enabled) {
            action->setEnabled(enabled);
        }
    }
}

LRESULT CMainFrame::OnCommandMsg(WPARAM wParam, LPARAM) {
    // The id is in the low 16 bits; whatever the upper bits carry is dropped, so 0x18003 runs
    // command 0x8003.
    RunCommand(static_cast<UINT>(wParam & 0xFFFF));
    return 0;
}

// True means that the id was known, not that the command succeeded or has finished: Menu and
// Animal go on after this returns. The enable rule is not asked here. A disabled action does not
// trigger, but a command from OnCommandMsg comes straight through, so handlers such as
// OnAnimalCommand test m_pDevice themselves.
bool CMainFrame::RunCommand(UINT id) {
    if (m_bDestroyed) {
        return false;
    }
    switch (id) {
    case ID_DEV_START:
        OnStart();
        break;
    case ID_DEV_UP:
        SendDeviceCommand(CMD_KEY_UP);
        break;
    case ID_DEV_DOWN:
        SendDeviceCommand(CMD_KEY_DOWN);
        break;
    case ID_DEV_SWEEP:
        OnSweep();
        break;
    case ID_DEV_MENU:
        OnMenuCommand();
        break;
    case ID_DEV_ANIMAL:
        OnAnimalCommand();
        break;
    case ID_SETTING_MONITOR:
        OnMonitorCommand();
        break;
    case ID_SETTING_TIMER:
        OnTimerCommand();
        break;
    case ID_VIEW_WAVE:
        ShowWaveLayout();
        break;
    case ID_VIEW_RESULT:
        ShowResultLayout();
        break;
    case ID_DEV_VIEW:
        SendDeviceCommand(CR_VIEW);
        break;
    case ID_DEV_CLOCK:
        ShowDeviceClock();
        break;
    case ID_APP_ABOUT:
        m_ctx.app->ShowAbout();
        break;
    case ID_APP_EXIT:
        close();
        break;
    case ID_FILE_EXPORT_HISTORY:
        OnExportHistory();
        break;
    case ID_VIEW_STATISTICS:
        OnStatistics();
        break;
    case ID_VIEW_STUDY:
        OnStudy();
        break;
    case ID_FILE_OPEN_DATA:
        OnOpenDataFile();
        break;
    case ID_FILE_SAVE_RESULT:
        OnSaveResultAs();
        break;
    case ID_FILE_OPEN_MONITOR:
        OnOpenAnotherMonitor();
        break;
    default:
        return false;
    }
    UpdateCommandUI();
    return true;
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
    // The frame has the keyboard after a result: the panes' keys work here too.
    if (!PostPaneKey(*event, this)) {
        QMainWindow::keyPressEvent(event);
    }
}

// ---- Menu ----------------------------------------------------------------------------------
//
// The Menu and Animal commands are operations of several requests with a dialog between
// them; each step goes on when the outcome of the one before comes back. One runs at a
// time: the command asked again while one waits for the monitor does nothing.

void CMainFrame::OnMenuCommand() {
    if (m_bCommandBusy) {
        return;
    }
    // This clearing comes before the device test, so a timer run and the countdowns stop even when
    // no monitor is connected.
    m_bStateArmed = false;
    m_nNextRecordSecs = 0;
    m_nResultCountdown = 0;
    m_doc.StopTimerRun();
    ShowStatusMessage(kClearedMessage);
    m_doc.SetLiveEnabled(false);
    PostWave(WM_WAVE_RESET);
    // Without a monitor the dialog still opens, on the settings the document holds; there is
    // nothing to read first.
    if (m_pDevice == nullptr) {
        MenuCommandDialog();
        return;
    }
    m_bCommandBusy = true;
    // The request runs after this function has returned, so its results live in shared objects
    // that both lambdas keep alive.
    auto menu = std::make_shared<MenuSettings>();
    auto read = std::make_shared<bool>(false);
    Ask([menu, read](CUsbDevice& device) { *read = device.getMenu(*menu); },
        [this, menu, read] {
            // A failed read leaves the document's settings as they were, and the dialog opens on
            // those.
            if (*read) {
                m_doc.m_menu = *menu;
            }
            MenuCommandDialog();
        });
}

// The dialog edits a copy, so a cancelled dialog leaves the document's settings unchanged.
void CMainFrame::MenuCommandDialog() {
    MenuSettings result = m_doc.m_menu;
    std::int16_t setPoint = HEATER_OFF;
    // The device is tested after the dialog, not before: the monitor can be lost while the dialog
    // is open.
    if (!RunMenuDialog(result, setPoint) || m_pDevice == nullptr) {
        MenuCommandEnd();
        return;
    }
    // Set again for the path that came here without a monitor: it left the flag clear, and a
    // monitor may have connected while the dialog was open.
    m_bCommandBusy = true;
    m_doc.m_menu = result;
    // The request gets its own copy, and setOn is settled here too, so the device step does not
    // read the document while the window may be changing it.
    const MenuSettings menu = m_doc.m_menu;
    const bool setOn = HeaterSetOn(setPoint, m_doc.m_heaterStatus);
    auto heaterSet = std::make_shared<bool>(false);
    Ask(
        [menu, setOn, setPoint, heaterSet](CUsbDevice& device) {
            device.setMenu(menu);
            *heaterSet = device.setHeater(setOn, setPoint);
        },
        [this, setPoint, heaterSet] {
            // The document takes the new set point only when setHeater reported success.
            if (*heaterSet) {
                m_doc.SetSetPoint(setPoint);
            }
            m_doc.SetLiveEnabled(true);
            // The clock comes first and the command ends as its follow-up step; without the
            // return, MenuCommandEnd would run twice.
            if (m_doc.m_menu.words[MENU_TIME] == 1) {
                ShowDeviceClock([this] { MenuCommandEnd(); });
                return;
            }
            MenuCommandEnd();
        });
}

// The common end for a cancelled dialog, a missing monitor and settings that were sent. A path
// that skipped it after setting m_bCommandBusy would leave Menu and Animal refused from then on.
void CMainFrame::MenuCommandEnd() {
    m_bCommandBusy = false;
    SendDeviceCommand(CR_RESTARTVIEW);
    ReturnToView(false);
    m_doc.SetDbpEnabled(m_doc.m_menu.words[MENU_DBP] == 1);
    InvalidateInformation();
}

// ---- Animal --------------------------------------------------------------------------------

void CMainFrame::OnAnimalCommand() {
    // Menu and Animal share this flag, so either one also holds off the other.
    if (m_bCommandBusy) {
        return;
    }
    m_bStateArmed = false;
    if (m_pDevice == nullptr) {
        ShowError(ERR_SEND_FAIL);
        m_bAskAnimal = false;
        return;
    }
    m_bCommandBusy = true;
    // OpenDevice raises this number with each link it opens. If the command starts on link 3 and
    // the monitor is replugged, m_pDevice is set again but the number is 4, so LinkStillUp(3) is
    // false and the old steps send nothing to the new link.
    const unsigned link = m_nLinkGeneration;
    // Set before the request goes, because the animal packet may arrive before the request's
    // outcome does.
    m_bAskAnimal = true;
    auto asked = std::make_shared<bool>(false);
    Ask([asked](CUsbDevice& device) { *asked = device.getAnimalInfo(); },
        [this, link, asked] {
            if (*asked) {
                ShowAnimalNumber();
            }
            m_doc.SetLiveEnabled(false);
            PostWave(WM_WAVE_RESET);
            AnimalCommandDialog(link, *asked);
        });
}

// The dialog opens even when the request for the animal information failed; asked is carried along
// so that AnimalCommandEnd can report the failure.
void CMainFrame::AnimalCommandDialog(unsigned link, bool asked) {
    const bool ok = RunAnimalDialog();
    // A packet that comes after the dialog has closed has nobody to fill.
    m_bAskAnimal = false;
    if (!ok || !LinkStillUp(link)) {
        AnimalCommandEnd(link, asked);
        return;
    }
    // The packet is copied into the request by value, so it no longer depends on the closed
    // dialog.
    const AnimalPacketBytes packet = TakeAnimalDialogPacket();
    auto sent = std::make_shared<bool>(false);
    Ask([packet, sent](CUsbDevice& device) { *sent = device.sendAnimalInfo(packet.bytes); },
        [this, link, asked, sent] {
            if (*sent) {
                ShowAnimalNumber();
            }
            // The monitor takes the record in before the next request.
            PauseRequests(TIMER_ANIMAL_PAUSE, TIMER_ANIMAL_PAUSE_MS, [this, link, asked] {
                m_doc.Pref().SaveAnimalSetting();
                AnimalCommandEnd(link, asked);
            });
        });
}

// Ends the command whether the dialog was cancelled, the link was lost or the record was sent. The
// closing work sits in one lambda because it runs either at once or after a last request.
void CMainFrame::AnimalCommandEnd(unsigned link, bool asked) {
    auto after = [this, asked] {
        PauseRequests(TIMER_ANIMAL_PAUSE, TIMER_ANIMAL_PAUSE_MS, [this, asked] {
            // The flag is cleared only after the pause, so a Menu or Animal command given during
            // it is still refused.
            m_bCommandBusy = false;
            m_doc.SetLiveEnabled(true);
            // Only a packet held for the dialog is let go here: a packet posted meanwhile
            // is not handled yet, and the reader must not read over it.
            if (m_bReaderHeld) {
                ReleaseReader();
            }
            if (!asked) {
                ShowError(ERR_SEND_FAIL);
            }
        });
    };
    // With the link gone there is no monitor to put back into its view, but the flag, the live
    // display and the reader still have to be restored.
    if (!LinkStillUp(link)) {
        after();
        return;
    }
    Ask(
        [](CUsbDevice& device) {
            device.sendCMD(CR_RESTARTVIEW);
            device.sendCMD(CR_VIEW);
        },
        after);
}

// ---- Monitor and Timer ---------------------------------------------------------------------

void CMainFrame::OnMonitorCommand() {
    // The pens are rebuilt only when the dialog reports true.
    if (RunMonitorDialog()) {
        RebuildPens();
    }
}

void CMainFrame::OnTimerCommand() {
    // The dialog works on a list of its own that starts zeroed; the document's schedule is
    // replaced only when the dialog reports true.
    TimerList values{};
    if (RunTimerDialog(values)) {
        m_doc.SetTimerList(values);
    }
}
