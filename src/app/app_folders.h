#pragma once
// The program's folders under the user's documents folder, and the one routine that shows
// a system error in a message box.
#include <string>
#include <vector>

class IPrompt;

// documentsFolder + "VantrelFiles/", + "VantrelFiles/TenvraKW/", + "VantrelFiles/TenvraKW/Preference/".
std::vector<std::string> ProgramFolders(const std::string& documentsFolder);

// Makes the documents folder exist, then creates each missing folder in turn; a folder that cannot be created is reported in a box
// titled "Error : Create Directory[for Preference :<folder>]" and the next one is tried.
void CreateProgramFolders(const std::string& documentsFolder, IPrompt& prompt);

// The system's text for errorNumber, with the information icon.
void ShowSystemError(IPrompt& prompt, int errorNumber, const std::string& title);
