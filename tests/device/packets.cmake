# The pure wire formats: bulk-pipe packets and control-pipe records.
tenvra_test(test_packets LABELS unit tsan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_packets.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_control_records.cpp
  LINKS tenvra_device tenvra_test_plain_main)
