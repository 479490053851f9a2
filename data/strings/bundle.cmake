# The unit string tables also in the packed form, which a look-up reads in place without parsing the
# text; the text stays beside it, and is read instead when it no longer matches.
foreach(lang ${QV_LANGUAGES})
  qv_bundle_packed_form(stringspack ${QV_BUNDLE_DIR}/${lang}.lproj/Localizable.strings
                        ${QV_BUNDLE_DIR}/${lang}.lproj/Localizable.stringspk "the ${lang} string table")
endforeach()

# The other string tables, one folder each (FCLocalizable for the feedback client, Platform for the
# platform's controls), copied per language to <lang>.lproj/<table>.strings.
file(GLOB string_tables LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*)
foreach(table_dir ${string_tables})
  if(NOT IS_DIRECTORY ${table_dir})
    continue()
  endif()
  get_filename_component(table ${table_dir} NAME)
  foreach(lang ${QV_LANGUAGES})
    set(target ${QV_BUNDLE_DIR}/${lang}.lproj/${table}.strings)
    add_custom_command(OUTPUT ${target}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_BUNDLE_DIR}/${lang}.lproj
      COMMAND ${CMAKE_COMMAND} -E copy ${table_dir}/${lang}.strings ${target}
      DEPENDS ${table_dir}/${lang}.strings
      COMMENT "Copying ${lang} ${table}.strings"
      VERBATIM)
    list(APPEND QV_BUNDLE_OUTPUTS ${target})
  endforeach()
endforeach()
