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

# qv_read_layers(<file>): reads the table of libraries, programs and test programs (src/layers.txt) into
# global properties: QV_LAYER_<KIND>S, the names of each kind in the table's order, and for each name
# QV_LAYER_<KIND>_FOLDER_<name> and QV_LAYER_<KIND>_USES_<name> (a program may share a library's name).
function(qv_read_layers file)
  file(STRINGS ${file} lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(POP_FRONT fields kind name folder)
    if(NOT kind MATCHES "^(library|program|test)$" OR NOT folder)
      message(FATAL_ERROR "${file}: not a line of the table: ${line}")
    endif()
    string(TOUPPER ${kind} kind)
    set_property(GLOBAL APPEND PROPERTY QV_LAYER_${kind}S ${name})
    set_property(GLOBAL PROPERTY QV_LAYER_${kind}_FOLDER_${name} ${folder})
    set_property(GLOBAL PROPERTY QV_LAYER_${kind}_USES_${name} "${fields}")
  endforeach()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()

# qv_layer(<name> <kind> <folder var> <uses var>): a line of the table, which must exist and be of that kind;
# the uses as targets (qv_<use>).
function(qv_layer name kind folder_var uses_var)
  get_property(folder GLOBAL PROPERTY QV_LAYER_${kind}_FOLDER_${name})
  if(NOT folder)
    string(TOLOWER ${kind} kind)
    message(FATAL_ERROR "${name} is not a ${kind} of src/layers.txt: add its line there")
  endif()
  get_property(uses GLOBAL PROPERTY QV_LAYER_${kind}_USES_${name})
  list(TRANSFORM uses PREPEND qv_)
  set(${folder_var} ${folder} PARENT_SCOPE)
  set(${uses_var} ${uses} PARENT_SCOPE)
endfunction()

# qv_layer_folders(<var> <kind> <prefix>): the folders of the table's lines of that kind below prefix
# ("src/", "tests/"), in the table's order, each once.
function(qv_layer_folders var kind prefix)
  get_property(names GLOBAL PROPERTY QV_LAYER_${kind}S)
  set(folders)
  foreach(name ${names})
    get_property(folder GLOBAL PROPERTY QV_LAYER_${kind}_FOLDER_${name})
    if(folder MATCHES "^${prefix}")
      list(APPEND folders ${folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${var} ${folders} PARENT_SCOPE)
endfunction()

# qv_mirror(<source folder> <link>): <link> shows the source folder, less any folder below it that is a
# library of its own (has a CMakeLists.txt): one link to the whole folder when it holds none, else a
# folder of links to its entries.
function(qv_mirror source link)
  file(GLOB_RECURSE nested ${source}/*/CMakeLists.txt)
  if(NOT nested)
    file(CREATE_LINK ${source} ${link} SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY ${link})
  # A header added here later appears at the next build.
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${source}/*)
  foreach(entry ${entries})
    get_filename_component(entry_name ${entry} NAME)
    if(IS_DIRECTORY ${entry})
      if(NOT EXISTS ${entry}/CMakeLists.txt)
        qv_mirror(${entry} ${link}/${entry_name})
      endif()
    elseif(NOT entry_name STREQUAL "CMakeLists.txt")
      file(CREATE_LINK ${entry} ${link}/${entry_name} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# qv_include_root(<target> <folder> <scope>): the target's own include folder, build/<tree>/include/<target>,
# holding only its folder under the name its includes use (src/net as "net", tests/support/net as
# "support/net"); PUBLIC (or INTERFACE) for a library, so that exactly the targets linking it see its
# headers.
function(qv_include_root target folder scope)
  string(REGEX REPLACE "^(src|tests)/" "" path ${folder})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  get_filename_component(parent ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  qv_mirror(${PROJECT_SOURCE_DIR}/${folder} ${root}/${path})
  target_include_directories(${target} ${scope} ${root})
endfunction()

# qv_generated_root(<target> <var>): where the target writes the headers and sources it generates,
# build/<tree>/generated/<target>, public to what links it as its include root is; files go below it
# under the library's own folder name ("generated/qv_model/model/units/...").
function(qv_generated_root target var)
  set(root ${CMAKE_BINARY_DIR}/generated/${target})
  target_include_directories(${target} PUBLIC ${root})
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# qv_test_code(<target> <folder>): the code of tests and test helpers (below tests/) is compiled without
# optimisation: it is most of what a tree compiles, runs briefly, and the code it tests keeps the tree's
# options (-O1 with the sanitizers, -O2 in release). Its files are compiled a few at a time as one unit:
# each test file spends most of its compile parsing the test framework and the headers under test, which a
# batch then parses once. A test file's own helpers therefore live in an anonymous namespace under names
# its neighbours do not use.
function(qv_test_code target folder)
  if(folder MATCHES "^tests/")
    target_compile_options(${target} PRIVATE -O0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_TEST_BATCH})
  elseif(QV_LIBRARY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_LIBRARY_BATCH})
  endif()
endfunction()

# qv_library(<target> [DEPS <outside targets...>] [EXCLUDE <regex>]): the static library qv_<name> of
# src/layers.txt, from every .cpp and .c below the calling folder (the table's folder for it) but those of
# folders that build a library of their own, or match EXCLUDE. It links the libraries the table names and
# the outside libraries (Debian packages) of DEPS. A folder of headers only makes an interface library.
function(qv_library target)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS" ${ARGN})
  string(REGEX REPLACE "^qv_" "" name ${target})
  qv_layer(${name} LIBRARY folder uses)
  file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT here STREQUAL folder)
    message(FATAL_ERROR "${target} is built in ${here}, but src/layers.txt gives it ${folder}")
  endif()
  qv_sources(sources *.cpp *.c)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
    qv_test_code(${target} ${folder})
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  qv_include_root(${target} ${folder} ${scope})
  target_link_libraries(${target} ${scope} ${uses} ${ARG_DEPS} Threads::Threads)
endfunction()

# qv_program(<name> [DEPS <outside targets...>]): the executable <name> of src/layers.txt, from its one
# source, linking the libraries the table names.
function(qv_program name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  qv_layer(${name} PROGRAM source uses)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/${source})
  target_link_libraries(${name} PRIVATE ${uses} ${ARG_DEPS})
endfunction()

# qv_test(<name> [UI_CACHES] [DEPS <outside targets...>] [EXCLUDE <regex>] [ARGS <arguments...>]
#         [NAME <test name>] [PARTS <test>:<gtest filter>...]): the test program <name> of src/layers.txt,
# from every .cpp of the calling tests/ folder (but those matching EXCLUDE, such as helper programs the
# tests run), linking the libraries the table names, run by CTest with the bundle and fixtures it needs
# under the program's own name. That name is the folder's below tests/ in lower case with "_" for "/"
# (tests/ui/controls is ui_controls), so that `ctest -R ui` runs every program of tests/ui. UI_CACHES:
# the program draws text or opens a window, and the caches fontconfig, Pango, SDL and X11 keep until
# exit (tests/ui/lsan.supp) are no leaks of ours; the tests of its parts inherit it. PARTS: groups of
# its cases run as tests of their own (qv_test_parts); the program's own test then runs the rest,
# leaving out every case a part's patterns name, so that no case runs twice (the test test_parts checks
# that each runs exactly once).
function(qv_test name)
  cmake_parse_arguments(ARG "UI_CACHES" "EXCLUDE;NAME" "DEPS;ARGS;PARTS" ${ARGN})
  qv_layer(${name} TEST folder uses)
  file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT here STREQUAL folder)
    message(FATAL_ERROR "${name} is built in ${here}, but src/layers.txt gives it ${folder}")
  endif()
  string(REGEX REPLACE "^tests/" "" scheme_name ${folder})
  string(REPLACE "/" "_" scheme_name ${scheme_name})
  string(TOLOWER ${scheme_name} scheme_name)
  if(NOT name STREQUAL scheme_name)
    message(FATAL_ERROR "the test program of ${folder} is named ${scheme_name}, not ${name}")
  endif()
  qv_sources(sources *.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_executable(${name} ${sources})
  qv_test_code(${name} ${folder})
  # The helpers of a subsystem's tests are included as "<subsystem>/X.h", from the test program's
  # top folder (tests/model for model, tests/feedback for feedback_crash).
  string(REGEX MATCH "^tests/[^/]+" top ${folder})
  qv_include_root(${name} ${top} PRIVATE)
  target_link_libraries(${name} PRIVATE ${uses} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(${name} bundle)
  set_target_properties(${name} PROPERTIES QV_UI_CACHES ${ARG_UI_CACHES})
  if(NOT ARG_NAME)
    set(ARG_NAME ${name})
  endif()
  if(ARG_PARTS)
    set(rest)
    foreach(part ${ARG_PARTS})
      # The patterns after the part's name and before its own exclusions ("-...").
      string(FIND ${part} ":" at)
      math(EXPR at "${at} + 1")
      string(SUBSTRING ${part} ${at} -1 patterns)
      string(FIND ${patterns} "-" at)
      string(SUBSTRING ${patterns} 0 ${at} patterns)
      string(REPLACE ":" ";" patterns "${patterns}")
      list(APPEND rest ${patterns})
    endforeach()
    list(REMOVE_ITEM rest "")
    list(JOIN rest ":" rest)
    list(APPEND ARG_ARGS --gtest_filter=-${rest})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${name} ${ARG_ARGS})
  qv_test_environment(${ARG_NAME} ${name})
  if(ARG_PARTS)
    qv_test_parts(${name} ${ARG_PARTS})
  endif()
endfunction()

# qv_test_part(<test> <program> <gtest filter>): a group of a test program's cases as a test of its own,
# named <program>_<what the group is> (rates_programs of rates).
function(qv_test_part name program filter)
  if(NOT name MATCHES "^${program}_[a-z0-9_]+$")
    message(FATAL_ERROR "a part of the test program ${program} is named ${program}_<part>, not ${name}")
  endif()
  add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter})
  qv_test_environment(${name} ${program})
endfunction()

# qv_test_parts(<program> <test>:<gtest filter>...): several such groups, each named before its filter's
# first ":".
function(qv_test_parts program)
  foreach(part ${ARGN})
    string(FIND ${part} ":" at)
    string(SUBSTRING ${part} 0 ${at} name)
    math(EXPR at "${at} + 1")
    string(SUBSTRING ${part} ${at} -1 filter)
    qv_test_part(${name} ${program} ${filter})
  endforeach()
endfunction()

function(qv_test_environment name program)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "QV_BUNDLE_DIR=${QV_BUNDLE_DIR};QV_FIXTURES_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures;QV_BUILD_DIR=${CMAKE_BINARY_DIR}")
  # OpenAL's output is the null device in tests; sounds are checked on the loopback device.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "ALSOFT_DRIVERS=null")
  get_target_property(ui_caches ${program} QV_UI_CACHES)
  if(ui_caches)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/ui/lsan.supp:print_suppressions=0")
  endif()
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

# qv_dlopen_library(<target> <definition> <library name> <pkg-config prefix>): a library the target opens
# with dlopen on first use (platform/LoadedLibrary.h) rather than links. Only its headers are needed to
# build, and the file name of the library built against (its real file, so the same version), which
# <definition> gives the code.
function(qv_dlopen_library target definition name prefix)
  find_library(QV_${prefix}_LIBRARY NAMES ${name} HINTS ${${prefix}_LIBRARY_DIRS} REQUIRED)
  get_filename_component(real ${QV_${prefix}_LIBRARY} REALPATH)
  get_filename_component(file ${real} NAME)
  target_include_directories(${target} PRIVATE ${${prefix}_INCLUDE_DIRS})
  target_compile_definitions(${target} PRIVATE ${definition}="${file}")
endfunction()
