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
