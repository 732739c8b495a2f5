# The study record's SQLite engine, its hash chain and its SHA-256, on real files.
tenvra_test(test_study_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sha256.cpp ${CMAKE_CURRENT_LIST_DIR}/test_sqlite_store.cpp
  LINKS tenvra_study tenvra_test_plain_main)
