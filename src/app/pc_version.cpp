/*
 * Reads the module's version block and appends its ProductVersion to the program's name.
 */
#include "app/pc_version.h"

#include "app/version_info.h"

std::string MakePcVersionText(const std::string& modulePath, std::uint16_t systemLanguage) {
    CVersionInfo info(modulePath, systemLanguage);
    info.Read();
    return "Tenvra7BU" + info.Lookup("ProductVersion");
}
