# The application shell: the version reader over fixture files and the program itself, the
# About box, the folders, the options, and the session's profile and backend.
set(app_fixtures three_translations no_legal no_product no_translation unmatched_table no_block)
set(app_fixture_defs)
foreach(fixture ${app_fixtures})
  add_library(app_fixture_${fixture} OBJECT ${CMAKE_CURRENT_LIST_DIR}/fixtures/${fixture}.c)
  string(TOUPPER ${fixture} upper)
  list(APPEND app_fixture_defs "FIXTURE_${upper}=\"$<TARGET_OBJECTS:app_fixture_${fixture}>\"")
endforeach()

tenvra_test(test_app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_version_info.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_about_dlg.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_app_folders.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_app_options.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_app_session.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_tenvra_app.cpp
  LINKS tenvra_app tenvra_test_main)
foreach(fixture ${app_fixtures})
  add_dependencies(test_app app_fixture_${fixture})
endforeach()
add_dependencies(test_app tenvra7bu)
target_compile_definitions(test_app PRIVATE ${app_fixture_defs}
  TENVRA_PROGRAM="$<TARGET_FILE:tenvra7bu>"
  FIXTURE_NOT_ELF="${CMAKE_CURRENT_LIST_DIR}/fixtures/no_block.c")

# A device number out of range is refused with the usage text and status 2, before any
# window is asked for.
add_test(NAME app.DeviceNumberOutOfRangeIsRefused
  COMMAND sh -c "\"$0\" --device 17 >/dev/null 2>\"$1\"; s=$?; grep -q '^Usage: tenvra7bu' \"$1\" && [ $s -eq 2 ]"
          $<TARGET_FILE:tenvra7bu> ${CMAKE_CURRENT_BINARY_DIR}/device-refused.err)
set_tests_properties(app.DeviceNumberOutOfRangeIsRefused PROPERTIES LABELS unit)
