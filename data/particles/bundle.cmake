# The particle effect descriptions, copied into the bundle by tools/gen_particles.py, which packs into
# "radioactivity.pex" the texture it names (a picture of data/art, so this fragment follows art's).
file(GLOB particle_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.pex)
set(particle_outputs)
foreach(source ${particle_sources})
  get_filename_component(name ${source} NAME)
  list(APPEND particle_outputs ${QV_BUNDLE_DIR}/${name})
endforeach()
set(particle_pictures ${art_outputs})
list(FILTER particle_pictures INCLUDE REGEX "/particle-[^/]*\\.png$")
add_custom_command(OUTPUT ${particle_outputs}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_particles.py ${CMAKE_CURRENT_LIST_DIR} ${QV_BUNDLE_DIR}
  DEPENDS ${particle_sources} ${particle_pictures} ${PROJECT_SOURCE_DIR}/tools/gen_particles.py
  COMMENT "Writing the particle effect descriptions"
  VERBATIM)
list(APPEND QV_BUNDLE_OUTPUTS ${particle_outputs})
