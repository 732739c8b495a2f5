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
        if (mkdir(folder.c_str(), 0777) == 0) {
            continue;
        }
        const int error = errno;
        // There already, or made by another copy started at the same moment (a look before
        // the make would leave that copy's folder reported as an error). A file in the
        // folder's place fails with EEXIST too, and is reported.
        struct stat info {};
        if (error == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        ShowSystemError(prompt, error, "Error : Create Directory[for Preference :" + folder + "]");
    }
}

void ShowSystemError(IPrompt& prompt, int errorNumber, const std::string& title) {
    prompt.MessageBox(SystemErrorText(errorNumber), title, MB_ICONINFORMATION);
}
