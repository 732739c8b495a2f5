# The panes: their geometry and texts without a widget, and offscreen renders of each pane
# on a document fed as the monitor feeds it.
tenvra_test(test_views
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_view_geometry.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_info_layout.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_wave_view.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_result_view.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_information_view.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_history_view.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_picture_file.cpp
  LINKS tenvra_views tenvra_test_main Qt6::Test)
# The synthetic recordings of the data tests.
target_include_directories(test_views PRIVATE ${PROJECT_SOURCE_DIR}/tests/data)

# Not a test: renders every pane from simulated recordings into PNG files to look at.
add_executable(render_panes ${CMAKE_CURRENT_LIST_DIR}/render_panes.cpp)
target_link_libraries(render_panes PRIVATE tenvra_views tenvra_simulate_session)
target_include_directories(render_panes PRIVATE ${PROJECT_SOURCE_DIR}/tools)
tenvra_warnings(render_panes)

# The panes on a high-density screen (the offscreen platform at scale 2).
tenvra_test(test_views_scale2
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scale2_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_views_scale2.cpp
  LINKS tenvra_views Qt6::Widgets GTest::gtest)
