#pragma once
// The starting values of the monitor's measurement settings, until the monitor reports its
// own. The SETTING keys are read only: they can be set outside the program, never by it.
#include <string>

#include "device/control_records.h"

class IProfile;

class CMenuSetting {
public:
    explicit CMenuSetting(int sectionNo);
    virtual ~CMenuSetting();

    // Reads the ten SETTING keys into words 0..7, 9 and 11; a value outside its range reads
    // as the default. SPEED and the spare word start at 0.
    void Load(const IProfile& profile);

    std::string m_section;
    MenuSettings m_menu;
};
