# The preference store over an in-memory profile, and the data-folder rule on disk.
tenvra_test(test_preference
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_preference.cpp
  LINKS tenvra_settings tenvra_test_plain_main)
