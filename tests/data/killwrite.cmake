# Writers killed at random moments: what they leave is whole or is cleaned by the next start.
# Short here; scripts/killwrite.sh runs the long form.
add_executable(tenvra-kill-writer ${CMAKE_CURRENT_LIST_DIR}/kill_writer.cpp)
target_link_libraries(tenvra-kill-writer PRIVATE tenvra_simulate_session)
tenvra_warnings(tenvra-kill-writer)

tenvra_test(test_kill_write LABELS killwrite
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kill_write.cpp
  LINKS tenvra_data tenvra_test_plain_main)
add_dependencies(test_kill_write tenvra-kill-writer tenvra-simulate)
target_compile_definitions(test_kill_write PRIVATE
  TENVRA_KILL_WRITER="$<TARGET_FILE:tenvra-kill-writer>"
  TENVRA_SIMULATE_TOOL="$<TARGET_FILE:tenvra-simulate>")
