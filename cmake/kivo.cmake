# Helpers shared by every module.
#
# kivo_module(NAME [DEPS lib...])
#   Builds src/NAME/*.cpp into the static library kivo_NAME. Every .cpp in the
#   folder is picked up, so adding a file needs no CMake edit.
# kivo_test(NAME [DEPS lib...] [LABELS l...])
#   Builds tests/NAME/*.cpp into test_NAME (GoogleTest, gtest_main) and
#   registers each test case with CTest.

set(KIVO_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

function(kivo_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  if(srcs)
    add_library(kivo_${name} STATIC ${srcs})
    target_include_directories(kivo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(kivo_${name} PRIVATE ${KIVO_WARNINGS})
    target_link_libraries(kivo_${name} PUBLIC ${M_DEPS})
  else()
    add_library(kivo_${name} INTERFACE)
    target_include_directories(kivo_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kivo_${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

include(GoogleTest)
find_package(GTest REQUIRED)

function(kivo_test name)
  cmake_parse_arguments(T "SERIAL" "" "DEPS;LABELS;LOCKS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(test_${name} PRIVATE ${KIVO_WARNINGS})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KIVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # LOCKS: tests sharing a lock never run at once (the desktop tests, whose
  # web views are heavy enough to starve each other under a parallel run).
  set(props LABELS "${name};${T_LABELS}" TIMEOUT 300)
  if(T_LOCKS)
    list(APPEND props RESOURCE_LOCK "${T_LOCKS}")
  endif()
  # SERIAL: tests that play media in the real web engine run with nothing beside them.
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(test_${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
