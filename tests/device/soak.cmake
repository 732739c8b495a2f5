# 1,000 open/stream/fault/stop cycles of the device link over the simulated monitor. Long:
# run by the address-sanitizer preset, left out of the debug one.
tenvra_test(test_device_soak LABELS soak
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_link_soak.cpp
  LINKS tenvra_device tenvra_sim tenvra_test_plain_main)
