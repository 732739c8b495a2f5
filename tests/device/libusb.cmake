# The libusb backend against emulated usbfs devices (umockdev). The preload library is
# linked first, so that it stands in for sysfs, udev and the device nodes of the test
# process without umockdev-wrapper, and the address-sanitizer build works as well.
# Label unit only: umockdev's own threads are not instrumented for the thread sanitizer.
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)

tenvra_test(test_libusb_backend
  SOURCES test_libusb_backend.cpp test_libusb_transport.cpp test_libusb_sim.cpp
    umockdev_usb_bus.cpp scripted_usb_handle.cpp
  LINKS tenvra_device tenvra_sim PkgConfig::UMOCKDEV tenvra_test_plain_main)
target_link_options(test_libusb_backend PRIVATE
  -Wl,--push-state,--no-as-needed -lumockdev-preload -Wl,--pop-state)

# The vendor setting and the shipped udev rules: plain code, no device.
tenvra_test(test_usb_setup LABELS unit tsan
  SOURCES test_usb_vendor_setting.cpp test_udev_rules.cpp
  LINKS tenvra_device tenvra_test_plain_main)
target_compile_definitions(test_usb_setup PRIVATE TENVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
