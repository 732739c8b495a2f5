# The device link against the simulated monitor (and, for the faults it cannot make on cue,
# a scripted backend): transport, commands, reader and status threads, discovery. No Qt,
# so the same binary runs under the thread sanitizer.
add_library(tenvra_device_fake STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_usb.cpp)
target_link_libraries(tenvra_device_fake PUBLIC tenvra_device)
tenvra_warnings(tenvra_device_fake)

tenvra_test(test_device_link LABELS unit tsan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_usb_transport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_usb_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_request_spacing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_link_threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_link_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_device_discovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_link_fake.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_link_measure.cpp
  LINKS tenvra_device tenvra_sim tenvra_device_fake tenvra_test_plain_main)
