# JNI headers for the Java bridge (host builds only; Android has its own).
#
# CMake's FindJNI does not find OpenJDK 17 on its own, and a headless JDK has no AWT:
# JAVA_HOME is derived from the javac on PATH when it is not set, and only what a JNI
# library needs is asked for.

set(TAZENDO_HAVE_JNI OFF)
if(NOT CMAKE_CROSSCOMPILING)
  if(NOT DEFINED ENV{JAVA_HOME} AND NOT JAVA_HOME)
    find_program(TAZENDO_JAVAC javac)
    if(TAZENDO_JAVAC)
      file(REAL_PATH ${TAZENDO_JAVAC} _javac_real)
      get_filename_component(_java_bin ${_javac_real} DIRECTORY)
      get_filename_component(_java_home ${_java_bin} DIRECTORY)
      set(JAVA_HOME ${_java_home} CACHE PATH "JDK used for the JNI bridge")
    endif()
  endif()
  if(NOT JAVA_HOME AND DEFINED ENV{JAVA_HOME})
    set(JAVA_HOME $ENV{JAVA_HOME})
  endif()
  find_package(JNI COMPONENTS JVM)
  if(JNI_FOUND)
    set(TAZENDO_HAVE_JNI ON)
    message(STATUS "JNI headers: ${JNI_INCLUDE_DIRS}")
  else()
    message(STATUS "JNI not found: the Java bridge tests are left out")
  endif()
endif()
