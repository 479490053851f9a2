# Pages the application shows in its web views, and their style sheets: per language, <lang>/NAME
# becomes <lang>.lproj/NAME (found by the bundle's localised look-up); CriticConnect.bundle/ is the
# review dialog's own folder, its pages in the interface's language in <lang>.lproj/ there.
file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR}
     ${CMAKE_CURRENT_LIST_DIR}/*.html ${CMAKE_CURRENT_LIST_DIR}/*.css)
foreach(page ${page_sources})
  string(REGEX REPLACE "^([a-z][a-z])/" "\\1.lproj/" target ${page})
  get_filename_component(target_dir ${QV_BUNDLE_DIR}/${target} DIRECTORY)
  add_custom_command(OUTPUT ${QV_BUNDLE_DIR}/${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${target_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/${page} ${QV_BUNDLE_DIR}/${target}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${page}
    COMMENT "Copying the page ${target}"
    VERBATIM)
  list(APPEND QV_BUNDLE_OUTPUTS ${QV_BUNDLE_DIR}/${target})
endforeach()
