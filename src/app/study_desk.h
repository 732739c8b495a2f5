#pragma once
// `tenvra7bu --study`: the Study window alone, for the analyst's desk: no monitor is looked
// for, no profile section is taken, nothing but the study store is opened.
#include <string>

class IPrompt;

// Opens the store at storePath and shows the Study window until it is closed; the exit
// status. A store that cannot be opened is said so in a box (and on stderr) and ends with 1.
int RunStudyDesk(const std::string& storePath, const std::string& folder, IPrompt& prompt);
