/*
 * Holds five texts and a folder in memory, cut or completed by their setters, beside the text last
 * seen in the profile for each. Load and Save set that record, and Refresh compares the profile
 * with it rather than with the members, so a value changed only in memory stays. The keys, the
 * record and the value list of Save share one order, which the switch in Refresh repeats by
 * number.
 */
#include "settings/animal_setting.h"

#include "platform/profile.h"
#include "settings/data_folder.h"
#include "settings/section.h"

namespace {

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

// Counts a lead byte and its continuation bytes as one character: with n = 2 the bytes C3 A9 61 62
// stop at i = 3, which keeps C3 A9 61.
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

// Walks back until it stands on a lead byte: for 61 C3 A9 and n = 1, i goes 3, 2, 1 and C3 A9 is
// kept.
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

// m_dataFolder is declared before m_documentsFolder and so is initialized first: it copies the
// argument before the move takes it.
CAnimalSetting::CAnimalSetting(int sectionNo, std::string documentsFolder)
    : m_section(SectionName(sectionNo)), m_dataFolder(documentsFolder),
      m_documentsFolder(std::move(documentsFolder)) {}

CAnimalSetting::~CAnimalSetting() = default;

namespace {

const char* const kAnimalKeys[] = {"ID_NO",  "STUDY_NO", "WEIGHT",
                                   "SEXAGE", "COMMENT",  "dataFolder"};
constexpr int KEY_FOLDER = 5;

} // namespace

void CAnimalSetting::Load(const IProfile& p) {
    std::string folder = p.GetString(m_section, "dataFolder", m_documentsFolder);
    SetIdNo(p.GetString(m_section, "ID_NO", ""));
    SetStudyNo(p.GetString(m_section, "STUDY_NO", ""));
    SetWeight(p.GetString(m_section, "WEIGHT", ""));
    SetSexAge(p.GetString(m_section, "SEXAGE", ""));
    SetComment(p.GetString(m_section, "COMMENT", ""));
    SetDataFolder(folder);
    // The record takes the profile's uncut text: an ID_NO of 1234567890 gives m_idNo 34567890, yet
    // Refresh later finds the same ten digits and takes nothing.
    for (int k = 0; k < KEYS; ++k) {
        m_stored[k] =
            p.GetString(m_section, kAnimalKeys[k], k == KEY_FOLDER ? m_documentsFolder : "");
        m_bStoredKnown[k] = true;
    }
}

void CAnimalSetting::Save(IProfile& p) {
    const std::string* values[KEYS] = {&m_idNo,   &m_studyNo, &m_weight,
                                       &m_sexAge, &m_comment, &m_dataFolder};
    for (int k = 0; k < KEYS; ++k) {
        p.WriteString(m_section, kAnimalKeys[k], *values[k]);
        m_stored[k] = *values[k];
        m_bStoredKnown[k] = true;
    }
}

bool CAnimalSetting::Refresh(IProfile& p) {
    p.Refresh();
    bool taken = false;
    for (int k = 0; k < KEYS; ++k) {
        const std::string v =
            p.GetString(m_section, kAnimalKeys[k], k == KEY_FOLDER ? m_documentsFolder : "");
        // With 5 recorded and 7 in memory, a profile still at 5 leaves the 7, and one at 6
        // replaces it. Before the first Load or Save nothing is known, so each key is taken.
        if (m_bStoredKnown[k] && v == m_stored[k]) {
            continue;
        }
        m_stored[k] = v;
        m_bStoredKnown[k] = true;
        taken = true;
        switch (k) {
        case 0:
            SetIdNo(v);
            break;
        case 1:
            SetStudyNo(v);
            break;
        case 2:
            SetWeight(v);
            break;
        case 3:
            SetSexAge(v);
            break;
        case 4:
            SetComment(v);
            break;
        default:
            SetDataFolder(v);
            break;
        }
    }
    return taken;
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
        // "/data" becomes "/data/", while "/data/" is kept as it is.
        m_dataFolder = path.back() == '/' ? path : path + "/";
        return;
    }
    // The fallback must be usable too: a fresh account may have no documents folder yet.
    EnsureFolder(m_documentsFolder);
    m_dataFolder = m_documentsFolder;
}
