# Test helpers: GoogleTest for both builds; under the cross build every test
# program runs through wine-run, and the fixture "wine" ends Wine afterwards.
include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
  # GoogleTest cross-built from the source that Debian's googletest installs.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-stop.in ${CMAKE_BINARY_DIR}/wine-stop @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

  add_test(NAME wine.stop COMMAND ${CMAKE_BINARY_DIR}/wine-stop)
  set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
  set(TEST_FIXTURE_PROPERTIES FIXTURES_REQUIRED wine)
else()
  find_package(GTest REQUIRED)
  set(TEST_FIXTURE_PROPERTIES)
endif()

# add_gtest(name SOURCES ... [LIBS ...]): one test program, one CTest entry per test.
function(add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 180
                       WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                       PROPERTIES ${TEST_FIXTURE_PROPERTIES})
endfunction()
