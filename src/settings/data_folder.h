#pragma once
// The data folder rule: a chosen folder is made to exist, or the documents folder is used.
#include <string>

// True when path names an existing folder; "" stands for the root "/" once its one trailing
// "/" has been taken off.
bool FolderExists(const std::string& path);

// Makes the folder exist, creating every missing folder of the chain. 1 when it exists
// afterwards, 0 when it cannot be made (or the path is not absolute, or longer than the
// system takes). Names are used as given: this file system tells upper from lower case.
int EnsureFolder(const std::string& path);
