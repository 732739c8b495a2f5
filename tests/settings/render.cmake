# The dialog render helper keeps working: every dialog comes out as a picture.
add_test(NAME RenderDialogs.EveryDialogBecomesAPicture
  COMMAND tenvra-render-dialogs ${CMAKE_CURRENT_BINARY_DIR}/dialog-png 14)
set_tests_properties(RenderDialogs.EveryDialogBecomesAPicture PROPERTIES
  LABELS unit TIMEOUT 120 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
