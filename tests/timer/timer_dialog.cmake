# The TimerMode dialog and its cell rules, offscreen, answered through the prompt service.
tenvra_test(test_timer_mode_dlg
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_timer_mode_dlg.cpp
  LINKS tenvra_timer tenvra_test_main Qt6::Test)
