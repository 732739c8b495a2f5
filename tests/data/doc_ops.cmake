# The document's data-file and Timer Mode operations, on a temporary data folder.
tenvra_test(test_doc_ops
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_doc_file.cpp ${CMAKE_CURRENT_LIST_DIR}/test_doc_timer.cpp
  LINKS tenvra_data tenvra_test_plain_main)
