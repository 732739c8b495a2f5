/*
 * Appends the plain decimal number, without padding, to a fixed prefix.
 */
#include "settings/section.h"

std::string SectionName(int sectionNo) {
    return "TenvraKE_" + std::to_string(sectionNo);
}
