# The unit string tables also in the packed form, which a look-up reads in place without parsing the
# text; the text stays beside it, and is read instead when it no longer matches.
foreach(lang ${QV_LANGUAGES})
  set(strings ${QV_BUNDLE_DIR}/${lang}.lproj/Localizable.strings)
  set(stringspk ${QV_BUNDLE_DIR}/${lang}.lproj/Localizable.stringspk)
  add_custom_command(OUTPUT ${stringspk}
    COMMAND stringspack ${strings} ${stringspk}
    DEPENDS stringspack ${strings}
    COMMENT "Packing the ${lang} string table"
    VERBATIM)
  list(APPEND QV_BUNDLE_OUTPUTS ${stringspk})
endforeach()
