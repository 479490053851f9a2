# Interface sounds: <name>.wav for every "sound" recipe of sounds.txt, synthesised by tools/gen_sounds.py.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/sounds.txt sound_lines REGEX "^sound ")
set(sound_outputs)
foreach(line ${sound_lines})
  string(REGEX REPLACE "^sound +([^ ]+).*" "\\1" sound_name "${line}")
  list(APPEND sound_outputs ${QV_BUNDLE_DIR}/${sound_name}.wav)
endforeach()
add_custom_command(OUTPUT ${sound_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_BUNDLE_DIR}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_sounds.py ${CMAKE_CURRENT_LIST_DIR}/sounds.txt ${QV_BUNDLE_DIR}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sounds.txt ${PROJECT_SOURCE_DIR}/tools/gen_sounds.py
  COMMENT "Synthesising the interface sounds"
  VERBATIM)
list(APPEND QV_BUNDLE_OUTPUTS ${sound_outputs})
