#include "data/result_file.h"

#include <cerrno>

#include "data/file_names.h"
#include "data/monitor_text.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace {

// "-2" up to "-999": far more measurements than fit into one minute.
constexpr int DATA_NAME_CHOICES = 999;

std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void WriteResultFile(CResultFile& file) {
    file.written = false;
    file.error = 0;
    file.saved.clear();
    if (file.bytes.empty() || file.path.empty()) {
        return;
    }
    const std::string& path = file.path;
    std::string saved = path;
    int error = 0;
    if (file.userChose) {
        // The Save As dialog has already asked before replacing a file.
        error = WriteFileAtomic(path, file.bytes.data(), file.bytes.size());
    } else {
        // A generated name never replaces an earlier measurement's file.
        error = WriteNewFileAtomic([&path](int i) { return NumberedName(path, i + 1); },
                                   DATA_NAME_CHOICES, file.bytes.data(), file.bytes.size(), saved);
    }
    file.error = error;
    if (error == 0) {
        file.written = true;
        file.saved = saved;
    }
}

std::string WriteErrorText(const CResultFile& file) {
    const std::string why = file.error == EEXIST && !file.userChose ? "every numbered name is taken"
                                                                    : SystemErrorText(file.error);
    return "File Write Error!\n" + file.path + ": " + why;
}

std::string SavedAsText(const std::string& path) {
    return "Saved as " + MonitorToUtf8(BaseName(path));
}
