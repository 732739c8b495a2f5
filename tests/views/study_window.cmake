# The Study window, its trend and its report against a real store file.
tenvra_test(test_study_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_study_window.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_review_axes.cpp
  LINKS tenvra_views tenvra_study tenvra_test_main)
target_include_directories(test_study_window PRIVATE ${PROJECT_SOURCE_DIR}/tests/study)

# Not a test: renders the Study window, its trends and its report from a made-up study.
add_executable(render_study ${CMAKE_CURRENT_LIST_DIR}/render_study.cpp)
target_link_libraries(render_study PRIVATE tenvra_views tenvra_study)
tenvra_warnings(render_study)
