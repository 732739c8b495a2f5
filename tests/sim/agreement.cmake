# The simulator's result against the program's own analysis, through the document.
tenvra_test(test_sim_agreement
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sim_agreement.cpp
  LINKS tenvra_simulate_session tenvra_test_plain_main)
