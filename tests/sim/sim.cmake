# The simulated monitor and its backend: std only, also run under the thread sanitizer.
tenvra_test(test_sim LABELS unit tsan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sim_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sim_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sim_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sim_measure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sim_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sim_faults.cpp
  LINKS tenvra_sim tenvra_test_plain_main)
