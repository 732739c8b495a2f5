tenvra_test(test_data_file
  SOURCES test_sample_codec.cpp test_data_file.cpp test_file_names.cpp
  LINKS tenvra_data tenvra_test_plain_main)
