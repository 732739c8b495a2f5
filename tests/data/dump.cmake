tenvra_test(test_dump_tool
  SOURCES test_dump_tool.cpp
  LINKS tenvra_data tenvra_test_plain_main)
add_dependencies(test_dump_tool tenvra-dump)
target_compile_definitions(test_dump_tool PRIVATE
  TENVRA_DUMP_TOOL="$<TARGET_FILE:tenvra-dump>"
  TENVRA_VERSION="${PROJECT_VERSION}"
  TENVRA_READ_DATES_PY="${CMAKE_CURRENT_SOURCE_DIR}/read_dates.py")
