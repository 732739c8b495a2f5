#pragma once
// The program's fixed numbers: private messages, frame timers, command ids, pane ids,
// status-bar indicators and the error-pane codes. Later layers only add handlers.
#include "platform/types.h"

constexpr UINT WM_USER = 0x0400;

// Handled by the main frame.
constexpr UINT WM_DEV_WAVEPACKET = WM_USER + 0x65;   // 0x465 1125 reader: live packet waits
constexpr UINT WM_DEV_RESULTPACKET = WM_USER + 0x66; // 0x466 1126 reader: result block complete
constexpr UINT WM_ENTER_VIEW = WM_USER + 0x69;       // 0x469 1129 frame: bring monitor to View
constexpr UINT WM_DEV_STATUS = WM_USER + 0x6A;       // 0x46A 1130 status thread: wParam = record
constexpr UINT WM_DEV_ANIMALPACKET = WM_USER + 0x6B; // 0x46B 1131 reader: animal packet waits
constexpr UINT WM_ADD_HISTORY = WM_USER + 0x71;      // 0x471 1137 document: sent, history row
constexpr UINT WM_UPDATE_CAPTION = WM_USER + 0x73;   // 0x473 1139 frame: rebuild the caption
constexpr UINT WM_DEV_VERSION = WM_USER + 0x76; // 0x476 1142 reader: wParam = text, lParam = length
constexpr UINT WM_START_CONNECT = WM_USER + 0x7A;   // 0x47A 1146 start-up: sent
constexpr UINT WM_USB_READERROR = WM_USER + 0x7B;   // 0x47B 1147 reader: link broken, thread ended
constexpr UINT WM_DEV_STATECHANGE = WM_USER + 0x7C; // 0x47C 1148 frame: wParam = left, lParam = new
constexpr UINT WM_SELECT_DEVICE = WM_USER + 0x96;   // 0x496 1174 sent: device ID or -1
constexpr UINT WM_ENUM_DEVICE = WM_USER + 0x97;     // 0x497 1175 start-up: sent
constexpr UINT WM_DEV_IDMENU = WM_USER + 0x98;      // 0x498 1176 reader: "ID_MENU" box, then ack
constexpr UINT WM_DEV_PACKETS = WM_USER + 0xA0;     // 0x4A0 1184 reader: packets wait in the queue
constexpr UINT WM_DEV_REQUESTDONE = WM_USER + 0x9C; // 0x49C 1180 request thread: outcomes ready

// Handled by the panes.
constexpr UINT WM_WAVE_NEWDATA = WM_USER + 0x67;     // 0x467 1127 wave view
constexpr UINT WM_INFO_RESULT = WM_USER + 0x68;      // 0x468 1128 information view
constexpr UINT WM_INFO_PULSERATE = WM_USER + 0x6E;   // 0x46E 1134 information view
constexpr UINT WM_INFO_SENSE = WM_USER + 0x6F;       // 0x46F 1135 information view
constexpr UINT WM_WAVE_SETTINGS = WM_USER + 0x70;    // 0x470 1136 wave view
constexpr UINT WM_INFO_PRESSURE = WM_USER + 0x74;    // 0x474 1140 information view
constexpr UINT WM_INFO_TEMPERATURE = WM_USER + 0x75; // 0x475 1141 information view
constexpr UINT WM_WAVE_RESET = WM_USER + 0x78;       // 0x478 1144 wave view

// Outside the private range but part of the same traffic.
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

// Frame timers.
constexpr UINT TIMER_CONNECT = 101; // 1000 ms
constexpr UINT TIMER_TICK = 102;    // 1000 ms
constexpr UINT TIMER_STATE = 104;   // 500 ms
constexpr UINT TIMER_CLOCK = 107;   // 1000 ms

// Commands.
constexpr UINT ID_VIEW_WAVE = 32771;        // show wave layout (outside only)
constexpr UINT ID_SETTING_TIMER = 32772;    // menu "Timer"
constexpr UINT ID_VIEW_RESULT = 32773;      // show result layout (outside only)
constexpr UINT ID_DEV_VIEW = 32774;         // CR_VIEW (outside only)
constexpr UINT ID_DEV_CLOCK = 32775;        // show the device clock (outside only)
constexpr UINT ID_DEV_ANIMAL = 32776;       // B
constexpr UINT ID_ANIMAL_NOHANDLER = 32780; // B in the history and information panes
constexpr UINT ID_SETTING_MONITOR = 32781;  // menu "Monitor"
constexpr UINT ID_DEV_START = 32782;        // S/S
constexpr UINT ID_DEV_UP = 32783;
constexpr UINT ID_DEV_DOWN = 32784;
constexpr UINT ID_DEV_SWEEP = 32785; // SPD
constexpr UINT ID_DEV_MENU = 32786;  // M
constexpr UINT ID_FILE_NEW = 57600;
constexpr UINT ID_FILE_OPEN = 57601;
constexpr UINT ID_APP_ABOUT = 57664;
constexpr UINT ID_APP_EXIT = 57665;

// Panes.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900; // wave view, or the result view in layout 3
constexpr UINT IDW_PANE_INFORMATION = 0xE901;
constexpr UINT IDW_PANE_HISTORY = 0xE902;
constexpr UINT IDW_PANE_RESULT = 0xE903;

// Status-bar indicators, by pane index 0..4, and their blank initial texts' lengths.
constexpr UINT ID_INDICATOR_MESSAGE = 59145; // 38 blanks, stretches
constexpr UINT ID_INDICATOR_ANIMAL = 59147;  // 23 blanks, 120 px
constexpr UINT ID_INDICATOR_STATE = 59144;   // 64 blanks, 50 px
constexpr UINT ID_INDICATOR_HEATER = 59146;  // 32 blanks, 100 px
constexpr UINT ID_INDICATOR_ERROR = 59143;   // 49 blanks, 100 px

struct CIndicator {
    UINT id;
    int blanks;
    int width; // pixels; 0 stretches
};
constexpr CIndicator kIndicators[5] = {{ID_INDICATOR_MESSAGE, 38, 0},
                                       {ID_INDICATOR_ANIMAL, 23, 120},
                                       {ID_INDICATOR_STATE, 64, 50},
                                       {ID_INDICATOR_HEATER, 32, 100},
                                       {ID_INDICATOR_ERROR, 49, 100}};

// Error-pane codes.
constexpr int ERR_NONE = 0;        // "---"
constexpr int ERR_GENERAL = 1;     // "Error !!"
constexpr int ERR_SYSTEM = 128;    // the system's text
constexpr int ERR_SEND_FAIL = 129; // "Command send fail."
constexpr int ERR_REPEAT_ID = 130; // "Have found repeat device ID. Please to check device ID. "

// The window property by which other programs find the main window.
constexpr const char* kWindowPropertyName = "Vantrel-TenvraKQ-Window";
constexpr int kWindowPropertyUnopened = 15;
