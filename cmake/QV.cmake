# Helpers shared by every folder's CMakeLists.txt.

# A folder below the calling one that has its own CMakeLists.txt is a library (or test) of its own
# (src/platform/audio is qv_audio, not part of qv_platform): its sources are dropped from <var> and
# the folder is added as a subdirectory.
macro(_qv_nested_folders var)
  file(GLOB_RECURSE _qv_nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(_qv_list_file ${_qv_nested})
    get_filename_component(_qv_dir ${_qv_list_file} DIRECTORY)
    foreach(_qv_source ${${var}})
      string(FIND "${_qv_source}" "${_qv_dir}/" _qv_at)
      if(_qv_at EQUAL 0)
        list(REMOVE_ITEM ${var} ${_qv_source})
      endif()
    endforeach()
  endforeach()
  foreach(_qv_list_file ${_qv_nested})
    get_filename_component(_qv_dir ${_qv_list_file} DIRECTORY)
    get_filename_component(_qv_parent ${_qv_dir} DIRECTORY)
    if(_qv_parent STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      add_subdirectory(${_qv_dir})
    endif()
  endforeach()
endmacro()

# qv_library(<target> [DEPS <targets...>])
# One static library per subsystem folder: every .cpp below the calling folder.
function(qv_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  _qv_nested_folders(sources)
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

# qv_test(<name> [DEPS <targets...>]): one GoogleTest executable from every .cpp of the
# calling tests/ folder, run by CTest with the bundle and fixtures it needs.
function(qv_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  _qv_nested_folders(sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(${name} bundle)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "QV_BUNDLE_DIR=${QV_BUNDLE_DIR};QV_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures;QV_BUILD_DIR=${CMAKE_BINARY_DIR}")
  # OpenAL's output is the null device in tests; sounds are checked on the loopback device.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "ALSOFT_DRIVERS=null")
endfunction()
