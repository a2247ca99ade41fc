# Warnings for every target of ours.
add_compile_options(-Wall -Wextra -Wpedantic)
if(CORVA_WERROR)
  add_compile_options(-Werror)
endif()

# corva_library(NAME DIR DEPS...): a static library of every .cpp in DIR.
function(corva_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# corva_test_folder(NAME DEPS...): one GoogleTest program of every .cpp in the current folder.
function(corva_test_folder name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  # A folder with its own main.cpp (e.g. one that needs a QApplication) does without gtest_main.
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest Threads::Threads)
  else()
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main Threads::Threads)
  endif()
  # Tests that must measure real time live in suites whose names end in "RealTime", or are named
  # in the folder's CORVA_REALTIME_TESTS (gtest patterns): they carry the label "realtime" (retried
  # on a busy machine, left out of sanitizer runs). The other tests carry the folder's
  # CORVA_TEST_LABEL, if any ("tsan" for the folders the ThreadSanitizer run takes).
  set(realtime "*RealTime.*")
  foreach(pattern IN LISTS CORVA_REALTIME_TESTS)
    string(APPEND realtime ":${pattern}")
  endforeach()
  set(label)
  if(CORVA_TEST_LABEL)
    set(label LABELS ${CORVA_TEST_LABEL})
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_FILTER "-${realtime}"
    PROPERTIES ${label} ENVIRONMENT "CORVA_SOURCE_DIR=${CMAKE_SOURCE_DIR}\\;CORVA_BINARY_DIR=${CMAKE_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_FILTER "${realtime}" TEST_LIST ${name}_REALTIME
    PROPERTIES LABELS realtime ENVIRONMENT "CORVA_SOURCE_DIR=${CMAKE_SOURCE_DIR}\\;CORVA_BINARY_DIR=${CMAKE_BINARY_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()
