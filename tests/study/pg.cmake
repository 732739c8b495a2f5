# The study record's lab-server engine against a private PostgreSQL server each test starts
# (skipped where the server's programs are missing), and the store addresses.
tenvra_test(test_study_pg
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pg_store.cpp
  LINKS tenvra_study tenvra_test_plain_main)
tenvra_test(test_study_lab_sender
  LABELS tsan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_lab_sender.cpp
  LINKS tenvra_study tenvra_test_plain_main)
add_dependencies(test_study_pg tenvra-study)
target_compile_definitions(test_study_pg PRIVATE TENVRA_STUDY_TOOL="$<TARGET_FILE:tenvra-study>")
