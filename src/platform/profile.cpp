#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

bool ParseProfileInt(const std::string& text, int& value) {
    std::size_t b = text.find_first_not_of(" \t");
    std::size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos) {
        return false;
    }
    std::string t = text.substr(b, e - b + 1);
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

namespace {

QString KeyPath(const std::string& section, const std::string& key) {
    return QString::fromStdString(section + "/" + key);
}

// Where QSettings keeps the organisation's application in the native format, found without
// opening that file (a named pipe there would hold up the program): an organisation name
// nobody uses gives the folder, wherever the user's settings have been pointed.
QString NativeUserFile(const std::string& organization, const std::string& application) {
    const QString org = QString::fromStdString(organization);
    QSettings probe(org + ".tenvra-probe", QString::fromStdString(application));
    const QFileInfo probeFile(probe.fileName());
    return QFileInfo(probeFile.path()).path() + "/" + org + "/" + probeFile.fileName();
}

bool IsUtf8(const std::string& text) {
    const QByteArray bytes = QByteArray::fromStdString(text);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The user's settings folder by its bytes, as the environment names it ("" when unknown).
std::string ConfigFolderBytes() {
    std::string raw;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config != nullptr && config[0] == '/') {
        raw = config;
    } else if (home != nullptr && home[0] == '/') {
        raw = std::string(home) + "/.config";
    }
    while (raw.size() > 1 && raw.back() == '/') {
        raw.pop_back();
    }
    return raw;
}

// Makes the folder and the missing ones above it, by their bytes.
void MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        (void)::mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) {
            return;
        }
    }
}

} // namespace

class CQtProfile::CImpl {
public:
    CImpl(const std::string& org, const std::string& app) : m_fileName(NativeUserFile(org, app)) {
        m_bytesName = QFile::encodeName(m_fileName).toStdString();
        ReachByBytes(org);
        struct stat info {};
        if (::stat(QFile::encodeName(m_fileName).constData(), &info) == 0 &&
            !S_ISREG(info.st_mode)) {
            m_problem = "The settings file " + PathForDisplay(m_bytesName) +
                        " is not a regular file: the program uses its default settings and "
                        "keeps no changes.";
            return;
        }
        m_settings.emplace(m_fileName, QSettings::NativeFormat);
    }
    ~CImpl() {
        m_settings.reset();
        if (m_folderFd >= 0) {
            ::close(m_folderFd);
        }
    }
    CImpl(const CImpl&) = delete;
    CImpl& operator=(const CImpl&) = delete;

    // Qt names files by text: a settings folder whose name is no UTF-8 lost those bytes in
    // the file name, which would make and use a sibling folder. That folder is opened by its
    // bytes instead and reached through its descriptor's name in /proc, which is ASCII.
    void ReachByBytes(const std::string& org) {
        const std::string raw = ConfigFolderBytes();
        const QString qtFolder = QFileInfo(QFileInfo(m_fileName).path()).path();
        if (raw.empty() || IsUtf8(raw) ||
            QDir::cleanPath(QFile::decodeName(raw.c_str())) != QDir::cleanPath(qtFolder)) {
            return; // Qt's name is exact, or the folder was pointed elsewhere
        }
        MakeFolders(raw);
        m_folderFd = ::open(raw.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folderFd < 0) {
            return;
        }
        const QString tail = QString::fromStdString(org) + "/" + QFileInfo(m_fileName).fileName();
        m_fileName = QString("/proc/self/fd/%1/").arg(m_folderFd) + tail;
        m_bytesName = raw + "/" + tail.toStdString();
    }
    QVariant Value(const std::string& section, const std::string& key) const {
        return m_settings ? m_settings->value(KeyPath(section, key)) : QVariant();
    }
    bool Write(const std::string& section, const std::string& key, const QVariant& value) {
        if (!m_settings) {
            return false;
        }
        m_settings->setValue(KeyPath(section, key), value);
        m_settings->sync();
        return m_settings->status() == QSettings::NoError;
    }

    QString m_fileName;      // as QSettings opens it
    std::string m_bytesName; // the file's own path
    int m_folderFd = -1;     // the settings folder, when reached by its bytes
    std::string m_problem;
    std::optional<QSettings> m_settings;
};

CQtProfile::CQtProfile(const std::string& organization, const std::string& application)
    : m_impl(std::make_unique<CImpl>(organization, application)) {}

CQtProfile::~CQtProfile() {
    if (m_impl->m_settings) {
        m_impl->m_settings->sync();
    }
}

int CQtProfile::GetInt(const std::string& section, const std::string& key, int def) const {
    QVariant v = m_impl->Value(section, key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList) {
        return def;
    }
    int value = def;
    return ParseProfileInt(v.toString().toStdString(), value) ? value : def;
}

std::string CQtProfile::GetString(const std::string& section, const std::string& key,
                                  const std::string& def) const {
    QVariant v = m_impl->Value(section, key);
    if (v.typeId() == QMetaType::QByteArray) {
        return v.toByteArray().toStdString(); // kept as bytes: see WriteString
    }
    if (!v.isValid() || !v.canConvert<QString>()) {
        return def;
    }
    return v.toString().toStdString();
}

bool CQtProfile::WriteInt(const std::string& section, const std::string& key, int value) {
    return m_impl->Write(section, key, value);
}

bool CQtProfile::WriteString(const std::string& section, const std::string& key,
                             const std::string& value) {
    // A folder name need not be UTF-8; as text its other bytes would be lost, so such a value
    // is kept as bytes.
    if (!IsUtf8(value)) {
        return m_impl->Write(section, key, QByteArray::fromStdString(value));
    }
    return m_impl->Write(section, key, QString::fromStdString(value));
}

void CQtProfile::Refresh() {
    // sync() writes what is pending and reads the file again when it changed on disk.
    if (m_impl->m_settings) {
        m_impl->m_settings->sync();
    }
}

std::string CQtProfile::FileName() const {
    return m_impl->m_bytesName;
}

const std::string& CQtProfile::OpenProblem() const {
    return m_impl->m_problem;
}

int CMemoryProfile::GetInt(const std::string& section, const std::string& key, int def) const {
    int value = def;
    if (!Has(section, key)) {
        return def;
    }
    return ParseProfileInt(m_values.at(section).at(key), value) ? value : def;
}

std::string CMemoryProfile::GetString(const std::string& section, const std::string& key,
                                      const std::string& def) const {
    return Has(section, key) ? m_values.at(section).at(key) : def;
}

bool CMemoryProfile::WriteInt(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool CMemoryProfile::WriteString(const std::string& section, const std::string& key,
                                 const std::string& value) {
    m_values[section][key] = value;
    ++m_writes;
    return true;
}

bool CMemoryProfile::Has(const std::string& section, const std::string& key) const {
    auto s = m_values.find(section);
    return s != m_values.end() && s->second.count(key) != 0;
}

std::vector<std::string> CMemoryProfile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    auto s = m_values.find(section);
    if (s != m_values.end()) {
        for (const auto& kv : s->second) {
            keys.push_back(kv.first);
        }
    }
    return keys;
}
