#include "settings/data_folder.h"

#include <climits>
#include <filesystem>
#include <system_error>

bool FolderExists(const std::string& path) {
    if (path.empty()) {
        return true; // the root, its "/" taken off
    }
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

int EnsureFolder(const std::string& path) {
    // A relative path would depend on the folder the program happened to start in. A path
    // longer than the system takes can never be made, and a huge one from the profile would
    // recurse once for every "/" in it.
    if (path.empty() || path.front() != '/' || path.size() > PATH_MAX) {
        return 0;
    }
    try {
        std::string folder = path;
        if (folder.back() == '/') {
            folder.pop_back();
        }
        if (FolderExists(folder)) {
            return 1;
        }
        std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos) {
            return 0;
        }
        EnsureFolder(folder.substr(0, slash + 1));
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
        return !ec && FolderExists(folder) ? 1 : 0;
    } catch (...) {
        return 0; // a folder we could not even look at is a folder we cannot use
    }
}
