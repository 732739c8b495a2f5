#include "settings/animal_setting.h"

#include "platform/profile.h"
#include "settings/data_folder.h"
#include "settings/section.h"

namespace {

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string FirstChars(const std::string& text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        ++i;
        while (i < text.size() && IsContinuation(text[i])) {
            ++i;
        }
        ++count;
    }
    return text.substr(0, i);
}

std::string LastChars(const std::string& text, std::size_t n) {
    std::size_t i = text.size(), count = 0;
    while (i > 0 && count < n) {
        --i;
        while (i > 0 && IsContinuation(text[i])) {
            --i;
        }
        ++count;
    }
    return text.substr(i);
}

CAnimalSetting::CAnimalSetting(int sectionNo, std::string documentsFolder)
    : m_section(SectionName(sectionNo)), m_dataFolder(documentsFolder),
      m_documentsFolder(std::move(documentsFolder)) {}

CAnimalSetting::~CAnimalSetting() = default;

void CAnimalSetting::Load(const IProfile& p) {
    std::string folder = p.GetString(m_section, "dataFolder", m_documentsFolder);
    SetIdNo(p.GetString(m_section, "ID_NO", ""));
    SetStudyNo(p.GetString(m_section, "STUDY_NO", ""));
    SetWeight(p.GetString(m_section, "WEIGHT", ""));
    SetSexAge(p.GetString(m_section, "SEXAGE", ""));
    SetComment(p.GetString(m_section, "COMMENT", ""));
    SetDataFolder(folder);
}

void CAnimalSetting::Save(IProfile& p) const {
    p.WriteString(m_section, "ID_NO", m_idNo);
    p.WriteString(m_section, "STUDY_NO", m_studyNo);
    p.WriteString(m_section, "WEIGHT", m_weight);
    p.WriteString(m_section, "SEXAGE", m_sexAge);
    p.WriteString(m_section, "COMMENT", m_comment);
    p.WriteString(m_section, "dataFolder", m_dataFolder);
}

void CAnimalSetting::SetIdNo(const std::string& text) {
    m_idNo = LastChars(text, ANIMAL_NUMBER_CHARS);
}

void CAnimalSetting::SetStudyNo(const std::string& text) {
    m_studyNo = LastChars(text, ANIMAL_NUMBER_CHARS);
}

void CAnimalSetting::SetWeight(const std::string& text) {
    m_weight = FirstChars(text, ANIMAL_TEXT_CHARS);
}

void CAnimalSetting::SetSexAge(const std::string& text) {
    m_sexAge = FirstChars(text, ANIMAL_TEXT_CHARS);
}

void CAnimalSetting::SetComment(const std::string& text) {
    m_comment = FirstChars(text, ANIMAL_COMMENT_CHARS);
}

void CAnimalSetting::SetDataFolder(const std::string& path) {
    if (EnsureFolder(path) == 1) {
        m_dataFolder = path.back() == '/' ? path : path + "/";
        return;
    }
    // The fallback must be usable too: a fresh account may have no documents folder yet.
    EnsureFolder(m_documentsFolder);
    m_dataFolder = m_documentsFolder;
}
