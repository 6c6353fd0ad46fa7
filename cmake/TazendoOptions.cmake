# Build options shared by every subsystem and test.

option(TAZENDO_BUILD_TESTS "Build the GoogleTest suites" ON)
option(TAZENDO_BUILD_TOOLS "Build the developer tools (model generator ...)" OFF)
option(TAZENDO_BUILD_BENCH "Build the benchmarks" OFF)
option(TAZENDO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TAZENDO_TSAN "Build with ThreadSanitizer" OFF)
option(TAZENDO_FUZZ "Build the libFuzzer targets (clang) instead of the unit tests" OFF)
set(TAZENDO_TEST_LABELS_ONLY "" CACHE STRING
    "Build only the tests carrying one of these labels (empty: all)")
set(TAZENDO_TEST_LABELS_EXCLUDE "" CACHE STRING
    "Do not build the tests carrying any of these labels")

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Large files on 32-bit targets; lseek64 and O_LARGEFILE on every target.
add_compile_definitions(_FILE_OFFSET_BITS=64 _LARGEFILE64_SOURCE)
add_compile_options(-Wall -Wextra)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|armv7)")
  set(TAZENDO_ARM32 ON)
else()
  set(TAZENDO_ARM32 OFF)
endif()

if(TAZENDO_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()

if(TAZENDO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(TAZENDO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TAZENDO_FUZZ needs clang (libFuzzer)")
  endif()
  set(_fuzz_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(-fsanitize=fuzzer-no-link ${_fuzz_san})
  add_link_options(${_fuzz_san})
  set(TAZENDO_BUILD_TESTS OFF)
endif()

# Adds every subfolder of the current folder that has a CMakeLists.txt.
macro(tazendo_add_child_folders)
  file(GLOB _children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${_child} AND EXISTS ${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
