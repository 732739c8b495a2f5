#pragma once
// The user's documents folder and the system's text for an error number.
#include <string>

// The documents folder with its trailing "/". A home folder whose name is no UTF-8 keeps its
// bytes (Qt's text for it would name another folder).
std::string DocumentsFolder();

// True when text is valid UTF-8.
bool IsUtf8Text(const std::string& text);
// A path as UTF-8 text for people: bytes that are no UTF-8 are shown as \xNN, so that a
// name that cannot be shown exactly is still told apart and never silently changed.
std::string PathForDisplay(const std::string& path);

// The system's message for an errno value.
std::string SystemErrorText(int errorNumber);
