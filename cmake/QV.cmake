# Helpers shared by every folder's CMakeLists.txt.

# qv_library(<target> [DEPS <targets...>])
# One static library per subsystem folder: every .cpp below the calling folder.
function(qv_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QV_ALL_LIBS ${target})
endfunction()

# qv_program(<name> <source> [DEPS <targets...>]): an executable from src/programs.
function(qv_program name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# qv_test(<name> [DEPS <targets...>] [EXCLUDE <regex>]): one GoogleTest executable from every .cpp of
# the calling tests/ folder (but those matching EXCLUDE, such as helper programs the tests run), run by
# CTest with the bundle and fixtures it needs.
function(qv_test name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(${name} bundle)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "QV_BUNDLE_DIR=${QV_BUNDLE_DIR};QV_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures;QV_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
