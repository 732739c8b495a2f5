/*
 * Turns the text a file chooser hands back into the bytes of a real path, including names that are
 * not valid UTF-8 and so cannot be recovered from their text alone. CChooserStart prepares the
 * text to start from and, for a folder whose name is not UTF-8, stands in a readable alias under
 * /proc. Its Resolve later swaps the alias for the real folder and lets ResolveChosenPath match
 * the rest against the disk. The alias lasts only as long as the object, which must therefore
 * outlive the chooser's use of it.
 */
#include "platform/chosen_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"

namespace {

QString TextOf(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

std::string Bytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// The component reads exactly as its UTF-8 bytes: it is that name and nothing else.
bool IsExactText(const QString& component) {
    // Undecodable bytes read as the replacement character. A name that really contains that
    // character is also refused here, and is then found by the folder scan instead.
    return !component.contains(QChar(QChar::ReplacementCharacter)) &&
           TextOf(Bytes(component)) == component;
}

// The entries of folder whose names read as component.
std::vector<std::string> EntriesReadingAs(const std::string& folder, const QString& component) {
    std::vector<std::string> found;
    // An empty folder stands for the root. One that cannot be opened yields no entries, so the
    // caller reports the name as not found or takes it as new.
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && TextOf(name) == component) {
            found.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end()); // named in the same order each time
    return found;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool ResolveChosenPath(const std::string& base, const QString& text, bool lastMayBeNew,
                       const std::string& proposedName, std::string& path, std::string& error) {
    if (base.empty() && !text.startsWith('/')) {
        error = "The chooser gave no full path: " + text.toStdString();
        return false;
    }
    const QStringList parts = QDir::cleanPath(text).split('/', Qt::SkipEmptyParts);
    std::string real = base;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const bool last = i + 1 == parts.size();
        // A proposed name the user left as it was keeps its bytes.
        if (last && lastMayBeNew && !proposedName.empty() && TextOf(proposedName) == part) {
            // Encoding the text instead would write replacement characters in place of the
            // original bytes.
            real += "/" + proposedName;
            break;
        }
        // Such a part is not looked up, so a missing one goes unnoticed here.
        if (IsExactText(part)) {
            real += "/" + Bytes(part);
            continue;
        }
        // Names ending in the bytes FE and FF, otherwise equal, both read as the same text: two
        // are found and the choice is refused.
        const std::vector<std::string> found = EntriesReadingAs(real, part);
        const std::string folder = PathForDisplay(real.empty() ? "/" : real);
        if (found.size() == 1) {
            real += "/" + found.front();
        } else if (found.empty() && last && lastMayBeNew) {
            real += "/" + Bytes(part); // a new name, as typed
        } else if (found.empty()) {
            error = "\"" + part.toStdString() + "\" is not found in " + folder + ".";
            return false;
        } else {
            std::string names;
            for (const std::string& name : found) {
                names += (names.empty() ? "" : ", ") + PathForDisplay(name);
            }
            error = "The names " + names + " in " + folder + " read alike (\"" +
                    part.toStdString() +
                    "\"), so the chooser cannot tell which one was meant. Rename one of "
                    "them, or choose another.";
            return false;
        }
    }
    path = real.empty() ? "/" : real;
    return true;
}

CChooserStart::CChooserStart(const std::string& initialPath) {
    m_text = TextOf(initialPath);
    if (initialPath.empty()) {
        return;
    }
    std::string folder = initialPath;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::string name;
    if (!IsFolder(folder)) {
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos) {
            return;
        }
        name = folder.substr(slash + 1);
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    m_name = name;
    // A readable folder survives the trip through text and needs no alias.
    if (IsUtf8Text(folder) || !IsFolder(folder)) {
        return;
    }
    // Stays open until the destructor, since the alias resolves through this descriptor.
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        return;
    }
    const QString alias = QString("/proc/self/fd/%1").arg(m_fd);
    if (!QFileInfo(alias).isDir()) {
        return; // no /proc: the chooser starts where Qt finds a folder
    }
    m_alias = alias;
    m_folder = folder;
    m_text = name.empty() ? m_alias : m_alias + "/" + TextOf(name);
}

CChooserStart::~CChooserStart() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::string CChooserStart::AliasedFolder() const {
    return m_alias.isEmpty() ? std::string() : PathForDisplay(m_folder);
}

bool CChooserStart::Resolve(const QString& chosen, bool lastMayBeNew, std::string& path,
                            std::string& error) const {
    const QString clean = QDir::cleanPath(chosen);
    // The added slash keeps /proc/self/fd/7 from matching /proc/self/fd/70.
    if (!m_alias.isEmpty() && (clean == m_alias || clean.startsWith(m_alias + "/"))) {
        // With that alias, /proc/self/fd/7/a.txt leaves /a.txt, which is resolved below m_folder.
        return ResolveChosenPath(m_folder, clean.mid(m_alias.size()), lastMayBeNew, m_name, path,
                                 error);
    }
    return ResolveChosenPath("", clean, lastMayBeNew, m_name, path, error);
}
