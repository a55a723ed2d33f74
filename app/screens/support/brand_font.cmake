# The brand marks of the support screen (chat service, social network) come from the
# open-licence icon font of the Debian package fonts-font-awesome, compiled into vk_ui
# under :/vk/brand/.
find_file(VK_BRAND_FONT fontawesome-webfont.ttf
  PATHS /usr/share/fonts/truetype/font-awesome /usr/share/fonts-font-awesome/fonts NO_DEFAULT_PATH)
if(NOT VK_BRAND_FONT)
  message(FATAL_ERROR "Font fontawesome-webfont.ttf not found; install the Debian package fonts-font-awesome")
endif()
set(_vk_brand_qrc ${CMAKE_CURRENT_BINARY_DIR}/vk_brand_font.qrc)
file(CONFIGURE OUTPUT ${_vk_brand_qrc} CONTENT
  "<RCC>\n  <qresource prefix=\"/vk/brand\">\n    <file alias=\"fontawesome-webfont.ttf\">${VK_BRAND_FONT}</file>\n  </qresource>\n</RCC>\n")
qt_add_big_resources(_vk_brand_objects ${_vk_brand_qrc})
target_sources(vk_ui PRIVATE ${_vk_brand_objects})
