/*
 * Fills the settings words from one table that gives each word its profile key, default and range;
 * the constructor writes the defaults and Load replaces them with the profile's values.
 */
#include "settings/menu_setting.h"

#include "platform/profile.h"
#include "settings/section.h"

namespace {

struct CMenuKey {
    int word;
    const char* key;
    int def, lo, hi;
};

constexpr CMenuKey kMenuKeys[] = {
    {MENU_PRESS, "SETTING_PRESS", 8, 0, 25},   {MENU_SENSE, "SETTING_SENSE", 2, 0, 7},
    {MENU_AUTO_S, "SETTING_AUTO_S", 3, 0, 10}, {MENU_AUTO_P, "SETTING_AUTO_P", 1, 0, 1},
    {MENU_DBP, "SETTING_DBP", 1, 0, 1},        {MENU_USB, "SETTING_USB", 1, 0, 1},
    {MENU_PRINT, "SETTING_PRINT", 1, 0, 1},    {MENU_SOUND, "SETTING_SOUND", 1, 0, 1},
    {MENU_TYPE, "SETTING_TYPE", 1, 0, 2},      {MENU_TIME, "SETTING_TIME", 0, 0, 1},
};

} // namespace

CMenuSetting::CMenuSetting(int sectionNo) : m_section(SectionName(sectionNo)) {
    for (const CMenuKey& k : kMenuKeys) {
        m_menu.words[k.word] = static_cast<std::int16_t>(k.def);
    }
}

CMenuSetting::~CMenuSetting() = default;

void CMenuSetting::Load(const IProfile& p) {
    for (const CMenuKey& k : kMenuKeys) {
        int v = p.GetInt(m_section, k.key, k.def);
        // The range is tested on the int before the narrowing cast: 65544 would become 8 as a
        // 16-bit word and pass for PRESS, but here it gives the default.
        m_menu.words[k.word] = static_cast<std::int16_t>(v >= k.lo && v <= k.hi ? v : k.def);
    }
}
