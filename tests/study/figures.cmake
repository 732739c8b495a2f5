# The study's rule engine and design as pure functions, and its CSV export.
tenvra_test(test_study_figures
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_study_figures.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_study_rules.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_study_export.cpp
  LINKS tenvra_study tenvra_test_plain_main)
