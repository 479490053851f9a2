# The conversion grammars also in the packed form, which start-up reads without parsing text; the text
# form stays beside it for when the packed one cannot be read.
foreach(lang ${QV_LANGUAGES})
  set(fst2 ${QV_BUNDLE_DIR}/${lang}_Conversions.fst2)
  set(fst2pk ${QV_BUNDLE_DIR}/${lang}_Conversions.fst2pk)
  add_custom_command(OUTPUT ${fst2pk}
    COMMAND fst2pack ${fst2} ${fst2pk}
    DEPENDS fst2pack ${fst2}
    COMMENT "Packing the ${lang} conversion grammar"
    VERBATIM)
  list(APPEND QV_BUNDLE_OUTPUTS ${fst2pk})
endforeach()
