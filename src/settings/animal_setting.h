#pragma once
// The animal information sent to the monitor, and the folder data files are written to.
#include <string>

class IProfile;

// The longest texts the monitor can hold (characters); longer stored texts are cut, numbers
// keeping their last characters and the other texts their first.
constexpr std::size_t ANIMAL_NUMBER_CHARS = 8;
constexpr std::size_t ANIMAL_TEXT_CHARS = 8;
constexpr std::size_t ANIMAL_COMMENT_CHARS = 32;

class CAnimalSetting {
public:
    // documentsFolder (with its trailing "/") is the default and fallback data folder.
    CAnimalSetting(int sectionNo, std::string documentsFolder);
    virtual ~CAnimalSetting();

    // Reads the five texts and the data folder; the folder goes through SetDataFolder.
    void Load(const IProfile& profile);
    // Writes ID_NO, STUDY_NO, WEIGHT, SEXAGE, COMMENT and dataFolder, in that order.
    void Save(IProfile& profile);
    // Reads the section again (another copy of the program shares it) and takes each value
    // that changed there since it was last loaded, saved or refreshed; the others keep what
    // memory holds (the monitor's animal information, say). True when anything was taken.
    bool Refresh(IProfile& profile);

    void SetIdNo(const std::string& text);
    void SetStudyNo(const std::string& text);
    void SetWeight(const std::string& text);
    void SetSexAge(const std::string& text);
    void SetComment(const std::string& text);
    // The folder when it exists or can be made (a missing trailing "/" is added), else the
    // documents folder.
    void SetDataFolder(const std::string& path);

    std::string m_section;
    std::string m_idNo;
    std::string m_studyNo;
    std::string m_weight;
    std::string m_sexAge;
    std::string m_comment;
    std::string m_dataFolder;
    std::string m_documentsFolder;

private:
    static constexpr int KEYS = 6;
    // The profile's values as last seen, by key in the order of Save.
    std::string m_stored[KEYS];
    bool m_bStoredKnown[KEYS] = {};
};

// UTF-8 aware cuts: the first or last n characters of a text.
std::string FirstChars(const std::string& text, std::size_t n);
std::string LastChars(const std::string& text, std::size_t n);
