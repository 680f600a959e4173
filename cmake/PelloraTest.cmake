find_package(GTest REQUIRED)

# pellora_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib1 lib2 [TIMEOUT seconds])
# Builds one GoogleTest binary with the shared QApplication main and registers it with ctest,
# offscreen, so no test needs a display.
function(pellora_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE pellora_testmain ${T_LIBS} GTest::gtest Qt6::Test)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;PELLORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};PELLORA_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
