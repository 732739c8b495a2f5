#include "platform/profile.h"

#include <QSettings>
#include <QString>
#include <cerrno>
#include <climits>
#include <cstdlib>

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

class CQtProfile::CImpl {
public:
    CImpl(const std::string& org, const std::string& app)
        : m_settings(QString::fromStdString(org), QString::fromStdString(app)) {}
    QSettings m_settings;
};

namespace {
QString KeyPath(const std::string& section, const std::string& key) {
    return QString::fromStdString(section + "/" + key);
}
} // namespace

CQtProfile::CQtProfile(const std::string& organization, const std::string& application)
    : m_impl(std::make_unique<CImpl>(organization, application)) {}

CQtProfile::~CQtProfile() {
    m_impl->m_settings.sync();
}

int CQtProfile::GetInt(const std::string& section, const std::string& key, int def) const {
    QVariant v = m_impl->m_settings.value(KeyPath(section, key));
    if (!v.isValid() || v.typeId() == QMetaType::QStringList) {
        return def;
    }
    int value = def;
    return ParseProfileInt(v.toString().toStdString(), value) ? value : def;
}

std::string CQtProfile::GetString(const std::string& section, const std::string& key,
                                  const std::string& def) const {
    QVariant v = m_impl->m_settings.value(KeyPath(section, key));
    if (!v.isValid() || !v.canConvert<QString>()) {
        return def;
    }
    return v.toString().toStdString();
}

bool CQtProfile::WriteInt(const std::string& section, const std::string& key, int value) {
    m_impl->m_settings.setValue(KeyPath(section, key), value);
    m_impl->m_settings.sync();
    return m_impl->m_settings.status() == QSettings::NoError;
}

bool CQtProfile::WriteString(const std::string& section, const std::string& key,
                             const std::string& value) {
    m_impl->m_settings.setValue(KeyPath(section, key), QString::fromStdString(value));
    m_impl->m_settings.sync();
    return m_impl->m_settings.status() == QSettings::NoError;
}

std::string CQtProfile::FileName() const {
    return m_impl->m_settings.fileName().toStdString();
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
