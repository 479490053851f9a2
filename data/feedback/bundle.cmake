# The feedback client's string table, one per language: <lang>.lproj/FCLocalizable.strings.
foreach(lang ${QV_LANGUAGES})
  set(source ${CMAKE_CURRENT_LIST_DIR}/../strings/FCLocalizable/${lang}.strings)
  set(target ${QV_BUNDLE_DIR}/${lang}.lproj/FCLocalizable.strings)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_BUNDLE_DIR}/${lang}.lproj
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${target}
    DEPENDS ${source}
    COMMENT "Copying ${lang} FCLocalizable.strings"
    VERBATIM)
  list(APPEND QV_BUNDLE_OUTPUTS ${target})
endforeach()
