# Helpers shared by every module.
#
# kivo_module(NAME [DEPS lib...])
#   Builds src/NAME/*.cpp into the static library kivo_NAME. Every .cpp in the
#   folder is picked up, so adding a file needs no CMake edit.
# kivo_test(NAME [DEPS lib...] [LABELS l...])
#   Builds tests/NAME/*.cpp into test_NAME (GoogleTest, gtest_main) and
#   registers each test case with CTest.

set(KIVO_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# Programs link with lld where the compiler can use it: each test program links most of the
# libraries with their line tables, and lld does that in half the processor time of the default
# linker. -DKIVO_USE_LLD=OFF keeps the default linker.
option(KIVO_USE_LLD "Link with lld where the compiler can use it" ON)
include(CheckLinkerFlag)
if(KIVO_USE_LLD)
  check_linker_flag(CXX -fuse-ld=lld KIVO_LINKER_LLD)
  if(KIVO_LINKER_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Every test program carries its own copy of the libraries' line tables; written compressed they
# take a third of the disk, which a build folder of some forty programs needs on a small machine.
check_linker_flag(CXX LINKER:--compress-debug-sections=zlib KIVO_LINKER_COMPRESS_DEBUG)
if(KIVO_LINKER_COMPRESS_DEBUG)
  add_link_options(LINKER:--compress-debug-sections=zlib)
endif()

# Precompiled headers, built once and shared by every target: the framework headers nearly every
# file includes (nlohmann/json, fmt, the standard library, and GoogleTest in the tests) are parsed
# once for the whole build instead of once for each translation unit. Two owners hold them, one for
# the program's code and one for the tests (GoogleTest's configuration macros are part of the
# header); kivo_share_precompiled_headers() hands them out once every target exists. A header is
# used only by a compile with the same macros as its own: every sharer compiles with -pthread (its
# one macro, _REENTRANT, changes nothing in glibc, libstdc++ or Boost here, but half the libraries
# get it from their pkg-config flags and half do not).
set(KIVO_PCH_HEADERS
  <nlohmann/json.hpp> <fmt/format.h>
  <algorithm> <array> <atomic> <chrono> <cstdint> <expected> <filesystem> <fstream> <functional>
  <map> <memory> <mutex> <optional> <set> <span> <sstream> <string> <string_view> <system_error>
  <thread> <unordered_map> <utility> <vector>)
set(KIVO_PCH_SOURCE ${PROJECT_BINARY_DIR}/generated/pch/empty.cpp)
file(CONFIGURE OUTPUT ${KIVO_PCH_SOURCE} CONTENT "// Owns the shared precompiled header; compiles to nothing.\n")

# ccache caches a compile that uses a precompiled header only when told that the header's macros
# and time macros may be taken as they are (no file here uses __DATE__ or __TIME__).
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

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
  cmake_parse_arguments(T "SERIAL" "COST" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(test_${name} PRIVATE ${KIVO_WARNINGS})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    KIVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KIVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props LABELS "${name};${T_LABELS}" TIMEOUT 300)
  # COST: about the seconds each of the program's tests takes, for the few long ones. A build folder
  # that has not run its tests yet has no record of their times, and CTest starts the tests with the
  # highest cost first: a parallel run then does not end with one long test running alone.
  if(T_COST)
    list(APPEND props COST ${T_COST})
  endif()
  # SERIAL: a test that needs the machine to itself runs with nothing beside it.
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(test_${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

add_library(kivo_pch OBJECT ${KIVO_PCH_SOURCE})
target_link_libraries(kivo_pch PRIVATE fmt::fmt nlohmann_json::nlohmann_json Boost::headers Threads::Threads)
target_compile_options(kivo_pch PRIVATE ${KIVO_WARNINGS} -pthread)
target_precompile_headers(kivo_pch PRIVATE ${KIVO_PCH_HEADERS})
add_library(kivo_test_pch OBJECT ${KIVO_PCH_SOURCE})
target_link_libraries(kivo_test_pch PRIVATE fmt::fmt nlohmann_json::nlohmann_json Boost::headers Threads::Threads GTest::gtest)
target_compile_options(kivo_test_pch PRIVATE ${KIVO_WARNINGS} -pthread)
target_precompile_headers(kivo_test_pch PRIVATE ${KIVO_PCH_HEADERS} <gtest/gtest.h>)

# The build-system targets defined in `dir` and the folders below it.
function(_kivo_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _kivo_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The targets `target` links, directly or through the libraries it links (generator expressions
# are passed over: they only choose between libraries linked elsewhere as well).
function(_kivo_linked target out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    set(libs)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(lib ${libs})
      if(TARGET ${lib})
        get_target_property(real ${lib} ALIASED_TARGET)
        if(real)
          list(APPEND todo ${real})
        else()
          list(APPEND todo ${lib})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Gives the shared precompiled headers to every C++ library and program of the build that links
# the core (and so compiles with the same macros as their owner): the tests' header to the
# programs that link GoogleTest, the program's header to the rest. Targets added later get them
# with no edit here.
function(kivo_share_precompiled_headers)
  _kivo_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${targets})
    if(t STREQUAL "kivo_pch" OR t STREQUAL "kivo_test_pch")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    if(own)
      continue()
    endif()
    _kivo_linked(${t} linked)
    if(NOT t STREQUAL "kivo_core" AND NOT "kivo_core" IN_LIST linked)
      continue()
    endif()
    target_compile_options(${t} PRIVATE -pthread)
    if("GTest::gtest" IN_LIST linked)
      target_precompile_headers(${t} REUSE_FROM kivo_test_pch)
    else()
      target_precompile_headers(${t} REUSE_FROM kivo_pch)
    endif()
  endforeach()
endfunction()
