# The bundle's Info.plist: identifier, names and versions the programs report.
add_custom_command(OUTPUT ${QV_BUNDLE_DIR}/Info.plist
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_BUNDLE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/Info.plist ${QV_BUNDLE_DIR}/Info.plist
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Info.plist
  COMMENT "Copying Info.plist"
  VERBATIM)
list(APPEND QV_BUNDLE_OUTPUTS ${QV_BUNDLE_DIR}/Info.plist)
list(APPEND QV_BUNDLE_QUERY_OUTPUTS ${QV_BUNDLE_DIR}/Info.plist)
