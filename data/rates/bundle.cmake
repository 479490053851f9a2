# The shipped rate file, written from the rates and derived-currency tables of this folder.
set(rates_default_cpi ${QV_BUNDLE_DIR}/CurrencyConversionCollectionDefault.cpi)
add_custom_command(OUTPUT ${rates_default_cpi}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_BUNDLE_DIR}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/cpi_write.py
          ${CMAKE_CURRENT_LIST_DIR}/rates.tsv ${rates_default_cpi}
          --derived ${CMAKE_CURRENT_LIST_DIR}/derived.tsv --date 2024-12-31T16:00:00Z
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/rates.tsv ${CMAKE_CURRENT_LIST_DIR}/derived.tsv
          ${PROJECT_SOURCE_DIR}/tools/cpi_write.py
  COMMENT "Writing the shipped rate file"
  VERBATIM)
list(APPEND QV_BUNDLE_OUTPUTS ${rates_default_cpi})
list(APPEND QV_BUNDLE_QUERY_OUTPUTS ${rates_default_cpi})
