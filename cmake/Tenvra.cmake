# Shared build rules: warnings for every target of the project.
function(tenvra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TENVRA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# One static library per source folder: every .cpp in the folder.
# Globbing keeps parallel work on one folder from colliding in this file.
function(tenvra_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  tenvra_warnings(${name})
endfunction()

# One GoogleTest binary. Tests set QT_QPA_PLATFORM themselves in main(), so
# listing runs before each test (PRE_TEST) rather than at build time.
function(tenvra_test name)
  cmake_parse_arguments(ARG "" "" "LABELS;SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock)
  tenvra_warnings(${name})
  # Discovered tests take one label (a list would be split into property names):
  # soak beats tsan beats a group's own label beats unit. Presets select by it: debug skips
  # soak, tsan runs tsan; a group's own label runs wherever unit tests run.
  set(label unit)
  foreach(given ${ARG_LABELS})
    if(NOT given MATCHES "^(unit|tsan|soak)$")
      set(label ${given})
    endif()
  endforeach()
  if("tsan" IN_LIST ARG_LABELS)
    set(label tsan)
  endif()
  if("soak" IN_LIST ARG_LABELS)
    set(label soak)
  endif()
  set(timeout 120)
  if(label STREQUAL "soak")
    set(timeout 1800)
  endif()
  # Parameterised cases are named by their generators, never by the parameter's raw bytes.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES LABELS ${label} TIMEOUT ${timeout})
endfunction()
