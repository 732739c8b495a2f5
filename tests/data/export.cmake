tenvra_test(test_export_text
  SOURCES test_export_text.cpp
  LINKS tenvra_data tenvra_test_plain_main)
target_compile_definitions(test_export_text PRIVATE
  TENVRA_READ_DATES_PY="${CMAKE_CURRENT_SOURCE_DIR}/read_dates.py")
