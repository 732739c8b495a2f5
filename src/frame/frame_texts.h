/*
 * Holds the frame's wording as constants with internal linkage, so several sources can include it
 * without clashing definitions. Texts with a percent placeholder are printf formats whose
 * placeholders must match the caller's arguments in order and type. Error pane wording is looked
 * up by code instead.
 */
#pragma once
// The texts the frame shows, in one place.

constexpr const char* kCaptionConnected = "Tenvra7BU (Connected)";        // string 59395
constexpr const char* kCaptionNotConnected = "Tenvra7BU (Not Connected)"; // string 59394
constexpr const char* kCaptionDeviceFormat = "->%d";
constexpr const char* kAnimalPaneFormat = "Animal No:%s";
// ShowHeater picks this when byte 3 of the heater status is zero, and kNoValue otherwise.
constexpr const char* kCheckHeater = "Check heater"; // string 59412
constexpr const char* kNoValue = "---";
constexpr const char* kStartRecording = "start Recording";
// Takes minutes, then seconds: 125 seconds left shows 02:05. The countdown stops at 1, so 00:01
// stays until the recording is due.
constexpr const char* kNextRecordingFormat = "Next Recording %02d:%02d";
constexpr const char* kRecordingSkippedPanel =
    "Recording skipped: the monitor is in use on its own panel";
// OnStart writes this before its device check, so an old message goes even with no monitor open.
constexpr const char* kClearedMessage = "                 "; // 17 blanks
constexpr const char* kIdleMessage = "Ready";
constexpr const char* kWaitingForMonitor = "Waiting for the monitor\u2026";
constexpr const char* kSetPropFormat = "7B SetProp %d";
constexpr const char* kIdMenuText = "ID_MENU";
constexpr const char* kProgramCaption = "Tenvra7BU";
constexpr const char* kMonitorInUseFormat =
    "Monitor %d is in use by another copy of Tenvra7BU; waiting until it is free.";
constexpr const char* kMonitorInUsePaneFormat = "Monitor %d in use"; // fits the error pane
constexpr const char* kMonitorCopyFailedFormat =
    "A new Tenvra7BU window for monitor %d could not be started.";
constexpr const char* kHotplugUnavailable =
    "Monitors plugged in or out are not reported by the system.\n"
    "The list of monitors is checked every few seconds instead.";
constexpr const char* kWaitingForWrites = "Writing the data files before closing...";
constexpr const char* kDiskNotAnswering =
    "The disk does not answer: a data file is not written yet.\n\n"
    "Wait for it? No closes Tenvra7BU, and the file may be lost.";
constexpr const char* kNoFileCancelled = "No data file: no name was chosen.";
// A restored history row: the record says no file was written, not why.
constexpr const char* kNoFileRestored = "No data file was written for this result.";
constexpr const char* kNoFileNotStored =
    "No data file: the monitor marked this result as not to be stored.";
// One missing part of the three is enough, since its place in the block may still hold an earlier
// result's bytes.
constexpr const char* kResultIncomplete =
    "A result from the monitor came incomplete and was not taken.";

// Error pane, by code.
const char* ErrorPaneText(int code);
