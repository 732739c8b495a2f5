# The settings dialogs and the filtering edit, offscreen, answered through the prompt service.
tenvra_test(test_settings_dialogs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_monitor_dlg.cpp ${CMAKE_CURRENT_LIST_DIR}/test_menu_dlg.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_animal_dlg.cpp ${CMAKE_CURRENT_LIST_DIR}/test_clock_dlgs.cpp
  LINKS tenvra_settings tenvra_test_main Qt6::Test)
