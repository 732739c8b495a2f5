# The Debian package: `cpack --preset deb` after a release build writes
# build/release/tenvra7bu_<version>_<arch>.deb with everything `cmake --install` places.
# Its library dependencies (Qt, libusb, the C and C++ runtimes) are read from the binaries
# (dpkg-shlibdeps); the one named here is Qt's platform plugins for X and Wayland, loaded at
# run time and so never seen in the binaries.
set(TENVRA_PACKAGE_CONTACT "Tenvra7BU developers <tenvra7bu@noreply.invalid>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tenvra7bu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tenvra7BU)
set(CPACK_PACKAGE_CONTACT "${TENVRA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "terminal program for the NX-7B tail-cuff blood-pressure monitor")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tenvra7BU mirrors the NX-7B blood-pressure monitor for mice and rats over USB: live\n"
    "traces, the front-panel keys, results with an oscillometric envelope, a history list,\n"
    "one data file per measurement, the monitor's settings and scheduled recordings.\n"
    "The udev rules let the user at the machine's seat open the monitor without root\n"
    "rights. Tools: tenvra-dump (data files as text, CSV or JSON), tenvra-log (the debug\n"
    "log) and tenvra-simulate (data files from a simulated monitor).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# The udev rules take effect without a reboot; dpkg's triggers refresh the menu and icons.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/debian/postinst ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
