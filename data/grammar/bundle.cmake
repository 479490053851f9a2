# The conversion grammars also in the packed form, which start-up reads without parsing text; the text
# form stays beside it for when the packed one cannot be read.
foreach(lang ${QV_LANGUAGES})
  qv_bundle_packed_form(fst2pack ${QV_BUNDLE_DIR}/${lang}_Conversions.fst2
                        ${QV_BUNDLE_DIR}/${lang}_Conversions.fst2pk "the ${lang} conversion grammar")
endforeach()
