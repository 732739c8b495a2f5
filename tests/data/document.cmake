# The measurement document and the result record, with a recording frame, a manual clock
# and a scripted prompt.
tenvra_test(test_document
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_document.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_measure_result.cpp
  LINKS tenvra_data tenvra_test_plain_main)
