# The real program under a private X server, driven with xdotool; a skip (77) only where no X
# server can be started. One measurement at the monitor's real pace takes about 15 s.
add_test(NAME x_session
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/x_session.sh $<TARGET_FILE:tenvra7bu> $<TARGET_FILE:tenvra-dump>)
set_tests_properties(x_session PROPERTIES LABELS unit TIMEOUT 600 SKIP_RETURN_CODE 77)
