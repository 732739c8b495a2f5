# The Debian package: `cpack --preset deb` after a release build writes
# build/release/tenvra7bu_<version>_<arch>.deb with everything `cmake --install` places.
# Its library dependencies (Qt, libusb, SQLite, the C and C++ runtimes) are read from the binaries
# (dpkg-shlibdeps); Qt's X11 platform plugin comes with libqt6gui6 among them. The Wayland
# plugin is loaded at run time and so never seen in the binaries: it is recommended here,
# and without it Qt runs on a Wayland desktop through XWayland.
set(TENVRA_PACKAGE_MAINTAINER "Tenvra7BU project <tenvra7bu@users.noreply.github.com>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tenvra7bu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tenvra7BU)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/tenvra/Tenvra7BU)
set(CPACK_PACKAGE_CONTACT "${TENVRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "terminal program for the NX-7B tail-cuff blood-pressure monitor")
# Debian's lines of a description are at most 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tenvra7BU mirrors the NX-7B blood-pressure monitor for mice and rats over\n"
    "USB: live traces, the front-panel keys, results with an oscillometric\n"
    "envelope, a history list, one data file per measurement, the monitor's\n"
    "settings and scheduled recordings. The udev rules let the user at the\n"
    "machine's seat open the monitor without root rights. Every result is kept\n"
    "in a tamper-evident study record (SQLite). Tools: tenvra-dump (data files\n"
    "as text, CSV or JSON), tenvra-log (the debug log), tenvra-simulate (data\n"
    "files from a simulated monitor) and tenvra-study (verifies and exports the\n"
    "study record).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
# The udev rules take effect without a reboot; dpkg's triggers refresh the menu and icons.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/debian/postinst ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
