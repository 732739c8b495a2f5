# The real program ended by the signals of a logout, a shutdown and Ctrl+C.
tenvra_test(test_app_signals
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_app_signals.cpp
  LINKS tenvra_test_plain_main)
add_dependencies(test_app_signals tenvra7bu)
target_compile_definitions(test_app_signals PRIVATE TENVRA_PROGRAM="$<TARGET_FILE:tenvra7bu>")
