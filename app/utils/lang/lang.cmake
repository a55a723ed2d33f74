# The interface text table: texts.tsv becomes compiled-in data of vk_core.
# langgen fails the build on a duplicate key, a missing text, or a text whose
# placeholders or line breaks differ from English.
set(VK_LANG_TABLE ${CMAKE_CURRENT_LIST_DIR}/texts.tsv)
set(VK_LANG_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/lang_table_data.cpp)
add_custom_command(
  OUTPUT ${VK_LANG_OUTPUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND langgen ${VK_LANG_TABLE} ${VK_LANG_OUTPUT}
  DEPENDS langgen ${VK_LANG_TABLE}
  COMMENT "Generating the interface text table"
  VERBATIM)
target_sources(vk_core PRIVATE ${VK_LANG_OUTPUT})
