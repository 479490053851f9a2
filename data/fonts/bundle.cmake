# The bundle's fonts/fonts.conf: the fontconfig setup the interface renders text with (DejaVu from
# Debian's fonts-dejavu packages, and the bundle's fonts/ folder).
find_path(QV_DEJAVU_DIR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
if(NOT QV_DEJAVU_DIR)
  set(QV_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/fonts.conf.in ${CMAKE_CURRENT_BINARY_DIR}/fonts/fonts.conf @ONLY)
add_custom_command(OUTPUT ${QV_BUNDLE_DIR}/fonts/fonts.conf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_BUNDLE_DIR}/fonts
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_BINARY_DIR}/fonts/fonts.conf
          ${QV_BUNDLE_DIR}/fonts/fonts.conf
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/fonts/fonts.conf
  COMMENT "Writing the bundle's fonts.conf"
  VERBATIM)
list(APPEND QV_BUNDLE_OUTPUTS ${QV_BUNDLE_DIR}/fonts/fonts.conf)

# The bundle's own fonts: each grid file here becomes fonts/<name>.ttf through tools/gen_font.py, which
# needs python3-fonttools (Debian's python3; another interpreter is used when it has the module too).
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import fontTools" RESULT_VARIABLE font_python_status
  OUTPUT_QUIET ERROR_QUIET)
if(font_python_status EQUAL 0)
  set(QV_FONT_PYTHON ${Python3_EXECUTABLE})
else()
  set(QV_FONT_PYTHON /usr/bin/python3)
endif()
file(GLOB font_grids CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.txt)
foreach(grid ${font_grids})
  get_filename_component(font_name ${grid} NAME_WE)
  add_custom_command(OUTPUT ${QV_BUNDLE_DIR}/fonts/${font_name}.ttf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_BUNDLE_DIR}/fonts
    COMMAND ${QV_FONT_PYTHON} ${PROJECT_SOURCE_DIR}/tools/gen_font.py ${grid} ${QV_BUNDLE_DIR}/fonts/${font_name}.ttf
    DEPENDS ${grid} ${PROJECT_SOURCE_DIR}/tools/gen_font.py
    COMMENT "Building the font ${font_name}"
    VERBATIM)
  list(APPEND QV_BUNDLE_OUTPUTS ${QV_BUNDLE_DIR}/fonts/${font_name}.ttf)
endforeach()
