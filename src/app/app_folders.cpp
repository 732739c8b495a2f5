#include "app/app_folders.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "platform/paths.h"
#include "platform/prompt.h"

std::vector<std::string> ProgramFolders(const std::string& documentsFolder) {
    const std::string files = documentsFolder + "VantrelFiles/";
    const std::string program = files + "TenvraKW/";
    return {files, program, program + "Preference/"};
}

void CreateProgramFolders(const std::string& documentsFolder, IPrompt& prompt) {
    // A fresh account may have no documents folder yet; it is made first, and when that
    // fails the boxes below say so.
    std::error_code ignored;
    std::filesystem::create_directories(documentsFolder, ignored);
    for (const std::string& folder : ProgramFolders(documentsFolder)) {
        struct stat info {};
        if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        // A file in the folder's place fails here too (EEXIST), and is reported.
        if (mkdir(folder.c_str(), 0777) != 0) {
            ShowSystemError(prompt, errno, "Error : Create Directory[for Preference :" + folder + "]");
        }
    }
}

void ShowSystemError(IPrompt& prompt, int errorNumber, const std::string& title) {
    prompt.MessageBox(SystemErrorText(errorNumber), title, MB_ICONINFORMATION);
}
