tenvra_test(test_session_stats
  SOURCES test_session_stats.cpp
  LINKS tenvra_data tenvra_test_plain_main)
