tenvra_test(test_timer_schedule
  SOURCES test_timer_schedule.cpp
  LINKS tenvra_timer tenvra_test_plain_main)
