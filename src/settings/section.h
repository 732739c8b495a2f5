#pragma once
// The one profile section all preference groups share.
#include <string>

constexpr int PREF_SECTION_NO = 1; // settings are not kept per device

// "TenvraKE_1" for 1.
std::string SectionName(int sectionNo);
