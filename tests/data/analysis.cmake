tenvra_test(test_osc_analysis
  SOURCES test_osc_analysis.cpp test_cubic_fit.cpp
  LINKS tenvra_data tenvra_test_plain_main)
