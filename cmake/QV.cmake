# Helpers shared by every folder's CMakeLists.txt.

# qv_sources(<var> <patterns...>): the files matching the patterns below the calling folder, less those
# of any subfolder that has a CMakeLists.txt of its own (it builds its own target).
function(qv_sources var)
  set(patterns)
  foreach(pattern ${ARGN})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  endforeach()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${patterns})
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${own_lists})
    get_filename_component(dir ${list_file} DIRECTORY)
    list(FILTER found EXCLUDE REGEX "^${dir}/")
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# qv_library(<target> [UI] [DEPS <targets...>])
# One static library per subsystem folder: every .cpp below the calling folder. Libraries of the
# graphical interface say UI: they are left out of the libraries every program links (QV_ALL_LIBS) and
# listed in QV_UI_LIBS, which only the programs with a window link (src/programs/CMakeLists.txt).
function(qv_library target)
  cmake_parse_arguments(ARG "UI" "" "DEPS" ${ARGN})
  qv_sources(sources *.cpp *.c)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_UI)
    set_property(GLOBAL APPEND PROPERTY QV_UI_LIBS ${target})
  else()
    set_property(GLOBAL APPEND PROPERTY QV_ALL_LIBS ${target})
  endif()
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
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;ARGS" ${ARGN})
  qv_sources(sources *.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(${name} bundle)
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  qv_test_environment(${name})
endfunction()

# qv_test_part(<test> <program> <gtest filter>): a group of a test program's cases as a test of its own.
function(qv_test_part name program filter)
  add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter})
  qv_test_environment(${name})
endfunction()

function(qv_test_environment name)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "QV_BUNDLE_DIR=${QV_BUNDLE_DIR};QV_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures;QV_BUILD_DIR=${CMAKE_BINARY_DIR}")
  # OpenAL's output is the null device in tests; sounds are checked on the loopback device.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "ALSOFT_DRIVERS=null")
endfunction()

# qv_static_archives(<pkg-config prefix>...): a program whose target property QV_STATIC_ARCHIVES is on
# links these modules' static archives (where the -dev package ships one) in place of their shared
# libraries; every other program is linked as before. glibc stays shared, so that name look-up and the
# like keep working. Loading fewer shared libraries binds far fewer symbols when the program starts.
function(qv_static_archives)
  set(static_on "$<BOOL:$<TARGET_PROPERTY:QV_STATIC_ARCHIVES>>")
  set(glibc_parts c m dl pthread rt util resolv)
  foreach(prefix ${ARGN})
    set(items)
    set(complete TRUE)
    foreach(name ${${prefix}_STATIC_LIBRARIES})
      if(name IN_LIST glibc_parts)
        list(APPEND items "$<${static_on}:-l${name}>")
        continue()
      endif()
      find_library(QV_ARCHIVE_${name} NAMES lib${name}.a HINTS ${${prefix}_STATIC_LIBRARY_DIRS})
      if(NOT QV_ARCHIVE_${name})
        set(complete FALSE)
        break()
      endif()
      list(APPEND items "$<${static_on}:${QV_ARCHIVE_${name}}>")
    endforeach()
    if(NOT complete)
      continue()  # no archive for this module: it stays shared
    endif()
    get_target_property(shared PkgConfig::${prefix} INTERFACE_LINK_LIBRARIES)
    foreach(item ${shared})
      list(APPEND items "$<$<NOT:${static_on}>:${item}>")
    endforeach()
    set_target_properties(PkgConfig::${prefix} PROPERTIES INTERFACE_LINK_LIBRARIES "${items}")
  endforeach()
endfunction()
