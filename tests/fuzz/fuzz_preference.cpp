// Profile values of any content for every key the preference store reads, through the store's
// loading; the store must keep every value in its range, and what it saves must load again
// as the same settings.
//
// Input: for each key the store asks for, in the order it asks, a byte that leaves the key
// out (0) or gives a text of its own (length byte and bytes). The data folder's text is kept
// under this run's folder: the store creates the folder it is given.
#include <set>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/profile.h"
#include "settings/preference.h"

namespace {

// Notes which keys the store asks for.
class CKeyRecorder : public CMemoryProfile {
public:
    int GetInt(const std::string& section, const std::string& key, int def) const override {
        Note(section, key);
        return CMemoryProfile::GetInt(section, key, def);
    }
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) const override {
        Note(section, key);
        return CMemoryProfile::GetString(section, key, def);
    }
    const std::vector<std::pair<std::string, std::string>>& Keys() const { return m_keys; }

private:
    void Note(const std::string& section, const std::string& key) const {
        if (m_seen.insert(section + "\n" + key).second) {
            m_keys.emplace_back(section, key);
        }
    }
    mutable std::set<std::string> m_seen;
    mutable std::vector<std::pair<std::string, std::string>> m_keys;
};

// A folder text that stays below root whatever the input says.
std::string FolderBelow(const std::string& root, std::string text) {
    for (std::size_t at; (at = text.find("..")) != std::string::npos;) {
        text[at] = '_';
    }
    return root + text;
}

struct CSettings {
    std::vector<int> numbers;
    std::vector<std::string> texts;
    bool operator==(const CSettings&) const = default;
};

CSettings Snapshot(const CPreference& p) {
    CSettings s;
    int l = 0, t = 0, r = 0, b = 0;
    p.GetFrameRect(l, t, r, b);
    s.numbers = {p.GetFilenameType(),
                 p.GetTimerMode(),
                 p.GetTraceMode(),
                 p.GetBackColorNo(),
                 p.GetOutputFile(),
                 p.GetPressColorNo(),
                 p.GetPressWidth(),
                 p.GetWaveColorNo(),
                 p.GetWaveWidth(),
                 static_cast<int>(p.GetBackColor()),
                 static_cast<int>(p.GetPressColor()),
                 static_cast<int>(p.GetWaveColor()),
                 l,
                 t,
                 r,
                 b};
    for (std::int16_t w : p.GetMenuSettings().words) {
        s.numbers.push_back(w);
    }
    s.texts = {p.GetIdNo(),   p.GetStudyNo(), p.GetWeight(),
               p.GetSexAge(), p.GetComment(), p.GetDataFolder()};
    return s;
}

bool Within(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

std::size_t Chars(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char ch : text) {
        n += (ch & 0xC0) != 0x80;
    }
    return n;
}

void CheckRanges(const CPreference& p) {
    FUZZ_CHECK(Within(p.GetFilenameType(), 0, 2) && Within(p.GetTimerMode(), 0, 1));
    FUZZ_CHECK(Within(p.GetTraceMode(), 0, 1) && Within(p.GetBackColorNo(), 0, 2));
    FUZZ_CHECK(Within(p.GetOutputFile(), 0, 3));
    FUZZ_CHECK(Within(p.GetPressColorNo(), 0, COLOR_TABLE_SIZE - 1));
    FUZZ_CHECK(Within(p.GetWaveColorNo(), 0, COLOR_TABLE_SIZE - 1));
    FUZZ_CHECK(Within(p.GetPressWidth(), 0, 1) && Within(p.GetWaveWidth(), 0, 1));
    for (COLORREF c : {p.GetBackColor(), p.GetPressColor(), p.GetWaveColor()}) {
        FUZZ_CHECK(c <= 0xFFFFFF);
    }
    const MenuSettings& m = p.GetMenuSettings();
    FUZZ_CHECK(Within(m.words[MENU_PRESS], 0, 25) && Within(m.words[MENU_SENSE], 0, 7));
    FUZZ_CHECK(Within(m.words[MENU_AUTO_S], 0, 10) && Within(m.words[MENU_TYPE], 0, 2));
    for (int w : {MENU_AUTO_P, MENU_DBP, MENU_USB, MENU_PRINT, MENU_SOUND, MENU_TIME}) {
        FUZZ_CHECK(Within(m.words[w], 0, 1));
    }
    FUZZ_CHECK(Chars(p.GetIdNo()) <= 8 && Chars(p.GetStudyNo()) <= 8);
    FUZZ_CHECK(Chars(p.GetWeight()) <= 8 && Chars(p.GetSexAge()) <= 8);
    FUZZ_CHECK(Chars(p.GetComment()) <= 32);
    const std::string folder = p.GetDataFolder();
    FUZZ_CHECK(!folder.empty() && folder.front() == '/' && folder.back() == '/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzFolder folder;
    folder.Empty();
    const std::string documents = folder.Path() + "docs/";

    CKeyRecorder recorder;
    CPreference{recorder, documents};

    CFuzzInput in(data, size);
    CMemoryProfile profile;
    for (const auto& [section, key] : recorder.Keys()) {
        if (in.Byte() == 0) {
            continue;
        }
        std::string value = in.Text(255);
        if (key == "dataFolder" && !value.empty() && value.front() == '/') {
            value = FolderBelow(folder.Path(), value.substr(1));
        }
        profile.WriteString(section, key, value);
    }

    CPreference loaded(profile, documents);
    CheckRanges(loaded);
    const CSettings first = Snapshot(loaded);
    loaded.SaveMonitorSetting();
    loaded.SaveAnimalSetting();
    int l = 0, t = 0, r = 0, b = 0;
    loaded.GetFrameRect(l, t, r, b);
    loaded.SaveFrameRect(l, t, r, b);

    CPreference again(profile, documents);
    FUZZ_CHECK(Snapshot(again) == first);
    return 0;
}
