#pragma once
// `tenvra7bu --study`: the Study window alone, for the analyst's desk: no monitor is looked
// for, no profile section is taken, nothing but the study store is opened.
#include <string>

class IPrompt;

// Opens the store at storePath and shows the Study window until it is closed; the exit
// status. A store that cannot be opened is said so in a box (and on stderr) and ends with 1.
// With a lab server (labServer not ""), the window shows the whole lab's study from it; the
// desk's own store then takes the window's changes (made when missing) and a sender copies
// them to the server while the window is open.
int RunStudyDesk(const std::string& storePath, const std::string& labServer,
                 const std::string& folder, IPrompt& prompt);
