#include "platform/profile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>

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

} // namespace

class CQtProfile::CImpl {
public:
    CImpl(const std::string& org, const std::string& app) : m_fileName(NativeUserFile(org, app)) {
        struct stat info {};
        if (::stat(QFile::encodeName(m_fileName).constData(), &info) == 0 &&
            !S_ISREG(info.st_mode)) {
            m_problem = "The settings file " + m_fileName.toStdString() +
                        " is not a regular file: the program uses its default settings and "
                        "keeps no changes.";
            return;
        }
        m_settings.emplace(m_fileName, QSettings::NativeFormat);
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

    QString m_fileName;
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
    return m_impl->m_fileName.toStdString();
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
