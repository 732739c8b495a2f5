#pragma once
// The profile section all preference groups share.
#include <string>

// The section of a copy that is not bound to one monitor (and of one bound to monitor 1);
// a copy bound to monitor N keeps its settings in section N.
constexpr int PREF_SECTION_NO = 1;

// "TenvraKE_1" for 1.
std::string SectionName(int sectionNo);
