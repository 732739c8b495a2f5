# The window's request thread against the simulated monitor; no Qt, so it runs under the
# thread sanitizer too.
tenvra_test(test_request_thread LABELS unit tsan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_request_thread.cpp
  LINKS tenvra_device tenvra_sim tenvra_test_plain_main)
