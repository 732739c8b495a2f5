# tools/tenvra-simulate, run as a user runs it.
tenvra_test(test_simulate_tool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_simulate_tool.cpp
  LINKS tenvra_data tenvra_test_plain_main)
add_dependencies(test_simulate_tool tenvra-simulate)
target_compile_definitions(test_simulate_tool PRIVATE
  TENVRA_SIMULATE_TOOL="$<TARGET_FILE:tenvra-simulate>" TENVRA_VERSION="${PROJECT_VERSION}")
