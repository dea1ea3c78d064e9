# Project-wide helpers for our own targets.
set(ZUNA_WARNINGS -Wall -Wextra)
# Test targets all compile with -pthread, which some of their libraries'
# flags bring anyway, so that one precompiled header fits every one of them.
set(ZUNA_TEST_OPTIONS ${ZUNA_WARNINGS} -pthread)
set(ZUNA_SANITIZE_FLAGS "")
if(ZUNA_SANITIZE)
  set(ZUNA_SANITIZE_FLAGS -fsanitize=${ZUNA_SANITIZE} -fno-omit-frame-pointer)
endif()

# zuna_library(<name> SOURCES ... DEPS ...): one library per subsystem folder.
function(zuna_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ZUNA_WARNINGS} ${ZUNA_SANITIZE_FLAGS})
  target_link_options(${name} PUBLIC ${ZUNA_SANITIZE_FLAGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# One precompiled header for every test target: GoogleTest, GoogleMock,
# nlohmann/json and the standard headers most tests include (a test file
# preprocesses to ~160k lines, most of them these). Built once with the
# flags every test target has, and reused by each of them.
set(ZUNA_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <expected> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view>
  <thread> <utility> <variant> <vector>)

# ccache caches compiles that use a precompiled header only with these
# relaxations (the header is newer than the compile that made it).
function(zuna_pch_ccache target)
  if(CCACHE)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE}")
  endif()
endfunction()

function(zuna_test_pch_target)
  if(TARGET zuna_test_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/zuna_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header of the test targets.\n")
  add_library(zuna_test_pch OBJECT ${source})
  target_compile_options(zuna_test_pch PRIVATE ${ZUNA_TEST_OPTIONS} ${ZUNA_SANITIZE_FLAGS})
  target_link_libraries(zuna_test_pch PRIVATE
    nlohmann_json::nlohmann_json GTest::gtest GTest::gmock Threads::Threads)
  target_precompile_headers(zuna_test_pch PRIVATE ${ZUNA_TEST_PCH_HEADERS})
  zuna_pch_ccache(zuna_test_pch)
endfunction()

# zuna_test(<name> SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s]): a GoogleTest
# executable registered with CTest, one CTest entry per test case.
function(zuna_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${ZUNA_TEST_OPTIONS} ${ZUNA_SANITIZE_FLAGS})
  target_link_options(${name} PRIVATE ${ZUNA_SANITIZE_FLAGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZUNA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZUNA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  zuna_test_pch_target()
  target_precompile_headers(${name} REUSE_FROM zuna_test_pch)
  zuna_pch_ccache(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # Tests that drive the whole program (window, sound server, recogniser)
  # run one at a time, so a small machine is not starved by several at once.
  set(lock_props "")
  if("e2e" IN_LIST A_LABELS OR "road" IN_LIST A_LABELS)
    set(lock_props RESOURCE_LOCK zuna_whole_program)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}" ${lock_props})
endfunction()

# zuna_bench(<name> SOURCES ... DEPS ...): a Google Benchmark executable.
function(zuna_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${ZUNA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# Adds every listed sub-folder of the current folder that exists, so each
# subsystem lands its own CMakeLists.txt without touching a shared file.
function(zuna_add_present_subdirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
