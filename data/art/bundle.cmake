# Pictures: every file that data/art/manifest.txt lists, rendered from the SVGs beside it by
# tools/gen_art.py (rsvg-convert). Adding a picture is its SVG and one manifest line.
set(art_manifest ${CMAKE_CURRENT_LIST_DIR}/manifest.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${art_manifest} ${PROJECT_SOURCE_DIR}/tools/gen_art.py)
execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_art.py outputs ${art_manifest}
  OUTPUT_VARIABLE art_files RESULT_VARIABLE art_status ERROR_VARIABLE art_error)
if(NOT art_status EQUAL 0)
  message(FATAL_ERROR "data/art/manifest.txt: ${art_error}")
endif()
string(REGEX REPLACE "\n$" "" art_files "${art_files}")
string(REPLACE "\n" ";" art_files "${art_files}")
set(art_outputs)
foreach(file ${art_files})
  list(APPEND art_outputs ${QV_BUNDLE_DIR}/${file})
endforeach()
file(GLOB art_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.svg ${CMAKE_CURRENT_LIST_DIR}/texts/*.strings
     ${CMAKE_CURRENT_SOURCE_DIR}/strings/*.strings)
# The labels are fitted with DejaVu's own advance widths (the fonts fragment finds the same folder).
find_path(QV_DEJAVU_DIR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
add_custom_command(OUTPUT ${art_outputs}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_art.py render ${art_manifest}
          ${CMAKE_CURRENT_SOURCE_DIR}/strings ${CMAKE_CURRENT_BINARY_DIR}/art ${QV_BUNDLE_DIR} ${QV_DEJAVU_DIR}
  DEPENDS ${art_manifest} ${art_sources} ${PROJECT_SOURCE_DIR}/tools/gen_art.py
          ${QV_BUNDLE_DIR}/fonts/fonts.conf
  COMMENT "Rendering the pictures of data/art"
  VERBATIM)
list(APPEND QV_BUNDLE_OUTPUTS ${art_outputs})
