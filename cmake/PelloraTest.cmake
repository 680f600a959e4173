find_package(GTest REQUIRED)
include(GoogleTest)

# Every test binary, and what they start; scripts/sanitize.sh builds this alone.
add_custom_target(pellora_tests)

# pellora_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [TIMEOUT seconds]
#                  [ZONED filter])
# Builds one GoogleTest binary with the shared QApplication main and registers each of its tests
# with ctest as name.Suite.Test, offscreen, so no test needs a display and ctest names and times
# every test. TIMEOUT bounds each test. ZONED, a GoogleTest filter ("Suite.*:*Date*"), names the
# tests that run a second time with TZ=Asia/Shanghai, as name.Suite.Test@Shanghai: the clinics'
# zone, whose summer times of 1919 and 1940-1949 began at midnight, so that a date that slips
# through local time fails there.
function(pellora_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;ZONED" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE pellora_testmain ${T_LIBS} GTest::gtest Qt6::Test)
  add_dependencies(pellora_tests ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The tests are listed when ctest starts, not after each link: listing runs the binary, and a
  # build should not start GUI programs.
  gtest_discover_tests(${T_NAME}
    TEST_PREFIX "${T_NAME}."
    TEST_LIST ${T_NAME}_TESTS
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_ZONED)
    gtest_discover_tests(${T_NAME}
      TEST_PREFIX "${T_NAME}."
      TEST_SUFFIX "@Shanghai"
      TEST_FILTER "${T_ZONED}"
      TEST_LIST ${T_NAME}_ZONED_TESTS
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
  # gtest_discover_tests splits a list value of PROPERTIES into separate arguments, so the
  # environment is set on the listed tests by a script of our own that ctest reads after them.
  set(environment "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;PELLORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};PELLORA_BINARY_DIR=${CMAKE_BINARY_DIR}")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake")
  file(WRITE "${script}"
    "if(${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
    "endif()\n"
    "if(${T_NAME}_ZONED_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_ZONED_TESTS} PROPERTIES\n"
    "    ENVIRONMENT [==[${environment};TZ=Asia/Shanghai]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
