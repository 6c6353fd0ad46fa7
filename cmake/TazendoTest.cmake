# tazendo_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ARGS ...])
#
# One GoogleTest executable and one CTest entry. Labels group the suites for the test
# configurations: unit (default), peer (checked against installed reference tools), robust
# (hostile-input sweeps), threads (run under ThreadSanitizer), jvm (needs the host JVM).
# A build may leave out whole labels (TAZENDO_TEST_LABELS_ONLY / _EXCLUDE) so that, for
# example, the ThreadSanitizer build compiles only what it runs.

set(TAZENDO_TEST_DATA_DIR ${CMAKE_SOURCE_DIR}/tests/data)
set(TAZENDO_TEST_TMP_DIR ${CMAKE_BINARY_DIR}/testtmp)

function(tazendo_label_wanted out labels)
  set(wanted TRUE)
  if(TAZENDO_TEST_LABELS_ONLY)
    set(wanted FALSE)
    foreach(l IN LISTS labels)
      if(l IN_LIST TAZENDO_TEST_LABELS_ONLY)
        set(wanted TRUE)
      endif()
    endforeach()
  endif()
  foreach(l IN LISTS labels)
    if(l IN_LIST TAZENDO_TEST_LABELS_EXCLUDE)
      set(wanted FALSE)
    endif()
  endforeach()
  set(${out} ${wanted} PARENT_SCOPE)
endfunction()

function(tazendo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  tazendo_label_wanted(wanted "${T_LABELS}")
  if(NOT wanted)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tazendo_test_support GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# Peer libraries. Where peer tests are built on the host they are required: a missing one
# stops the configuration rather than leaving its tests out without a word. The tests see
# TAZENDO_PEER_TESTS, OpenCV_LIBS / OpenCV_INCLUDE_DIRS, TAZENDO_LIBYUV and
# TAZENDO_BOOST_GRAPH_INCLUDE.
tazendo_label_wanted(TAZENDO_PEER_TESTS "peer")
if(TAZENDO_BUILD_TESTS AND TAZENDO_PEER_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs objdetect video)
  find_library(TAZENDO_LIBYUV yuv REQUIRED)
  find_path(TAZENDO_LIBYUV_INCLUDE libyuv.h REQUIRED)
  find_path(TAZENDO_BOOST_GRAPH_INCLUDE boost/graph/boykov_kolmogorov_max_flow.hpp REQUIRED)
else()
  set(TAZENDO_PEER_TESTS OFF)
endif()
