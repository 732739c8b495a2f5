/*
 * Derives the paths of the store and its outbox from the environment or the account's home folder,
 * as text only: no folder is created or checked.
 */
#include "study/study_paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

std::string UserDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    std::string home;
    const char* env = std::getenv("HOME");
    if (env != nullptr && env[0] == '/') {
        home = env;
    } else if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
        home = pw->pw_dir;
    }
    // "/home/a//" becomes "/home/a", so the joined path has no doubled slash.
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return home + "/.local/share";
}

std::string DefaultStudyStorePath(bool simulated) {
    return UserDataHome() + "/Vantrel7B/Tenvra7BU/" +
           (simulated ? kSimulatedStudyStoreName : kStudyStoreName);
}

std::string StudyOutboxPath(const std::string& storePath) {
    return storePath + ".outbox";
}
