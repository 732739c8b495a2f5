#pragma once
// The user's documents folder and the system's text for an error number.
#include <string>

// The documents folder with its trailing "/".
std::string DocumentsFolder();

// The system's message for an errno value.
std::string SystemErrorText(int errorNumber);
