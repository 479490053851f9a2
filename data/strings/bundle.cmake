# The unit string tables also in the packed form, which a look-up reads in place without parsing the
# text; the text stays beside it, and is read instead when it no longer matches.
foreach(lang ${QV_LANGUAGES})
  qv_bundle_packed_form(stringspack ${QV_BUNDLE_DIR}/${lang}.lproj/Localizable.strings
                        ${QV_BUNDLE_DIR}/${lang}.lproj/Localizable.stringspk "the ${lang} string table")
endforeach()
