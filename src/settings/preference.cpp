/*
 * Holds the setting groups of one profile section and passes loading and saving on to them. The
 * profile is kept by reference and used by the later saves, so it must outlive this object. The
 * preliminary count belongs to no group: it is read from the profile at each call.
 */
#include "settings/preference.h"

#include "platform/profile.h"
#include "settings/section.h"

// The leading :: is needed because the member SectionName hides the free function of that name.
CPreference::CPreference(IProfile& profile, const std::string& documentsFolder, int sectionNo)
    : m_profile(profile), m_monitor(std::make_unique<CMonitorSetting>(sectionNo)),
      m_animal(std::make_unique<CAnimalSetting>(sectionNo, documentsFolder)),
      m_menu(std::make_unique<CMenuSetting>(sectionNo)),
      m_section(::SectionName(sectionNo)) {
    m_monitor->Load(m_profile);
    m_animal->Load(m_profile);
    m_menu->Load(m_profile);
}

CPreference::~CPreference() = default;

void CPreference::GetFrameRect(int& left, int& top, int& right, int& bottom) const {
    left = m_monitor->m_frameLeft;
    top = m_monitor->m_frameTop;
    right = m_monitor->m_frameRight;
    bottom = m_monitor->m_frameBottom;
}

void CPreference::SaveMonitorSetting() {
    m_monitor->Save(m_profile);
}

void CPreference::SaveFrameRect(int left, int top, int right, int bottom) {
    m_monitor->SaveFrameRect(m_profile, left, top, right, bottom);
}

void CPreference::SaveAnimalSetting() {
    m_animal->Save(m_profile);
}

bool CPreference::RefreshAnimalSetting() {
    return m_animal->Refresh(m_profile);
}

int CPreference::GetPreliminaryCount() const {
    // A stored 99 is returned, while 100 or -1 gives 0.
    const int count = m_profile.GetInt(m_section, "statPreliminary", 0);
    return count >= 0 && count <= PRELIMINARY_MAX ? count : 0;
}

void CPreference::SavePreliminaryCount(int count) {
    m_profile.WriteInt(m_section, "statPreliminary", count);
}
