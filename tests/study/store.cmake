# The study record's SQLite engine, its hash chain, its SHA-256 and the Study window's reading
# of it, on real files.
tenvra_test(test_study_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sha256.cpp ${CMAKE_CURRENT_LIST_DIR}/test_sqlite_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_study_source.cpp
  LINKS tenvra_study tenvra_test_plain_main)

# What the writer thread does with the rows when the store cannot be written, on real files
# made unwritable in every way the program meets.
add_executable(tenvra-store-writer ${CMAKE_CURRENT_LIST_DIR}/store_writer.cpp)
target_link_libraries(tenvra-store-writer PRIVATE tenvra_study)
tenvra_warnings(tenvra-store-writer)

tenvra_test(test_study_recorder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_study_recorder.cpp
  LINKS tenvra_study tenvra_test_plain_main)
add_dependencies(test_study_recorder tenvra-store-writer)
target_compile_definitions(test_study_recorder PRIVATE
  TENVRA_STORE_WRITER="$<TARGET_FILE:tenvra-store-writer>")

# tenvra-study verify and export, run as the user runs them.
tenvra_test(test_study_tool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_study_tool.cpp
  LINKS tenvra_study tenvra_test_plain_main)
add_dependencies(test_study_tool tenvra-study)
target_compile_definitions(test_study_tool PRIVATE
  TENVRA_STUDY_TOOL="$<TARGET_FILE:tenvra-study>")

# Copies of the program as processes writing one store, and writers killed mid-write.
tenvra_test(test_study_copies LABELS killwrite
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_study_copies.cpp
  LINKS tenvra_study tenvra_test_plain_main)
add_dependencies(test_study_copies tenvra-store-writer)
target_compile_definitions(test_study_copies PRIVATE
  TENVRA_STORE_WRITER="$<TARGET_FILE:tenvra-store-writer>")
