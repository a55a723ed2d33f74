# Bundled fonts: taken from the Debian font packages at build time (no font file is
# kept in the repository), compiled into vk_ui as a Qt resource under :/vk/fonts/
# and copied beside the program into ${VK_DATA_DIR}/fonts.
set(VK_FONT_SEARCH_DIRS
  /usr/share/fonts/truetype/noto
  /usr/share/fonts/opentype/fonts-hosny-amiri
  /usr/share/fonts/truetype/fonts-hosny-amiri
  /usr/share/fonts/truetype/liberation
  /usr/share/fonts/truetype/liberation2
  /usr/share/fonts/truetype/material-design-icons-iconfont
  CACHE STRING "Folders searched for the bundled font files")

# file name | Debian package that ships it
set(VK_BUNDLED_FONTS
  "NotoSans-Regular.ttf|fonts-noto-core"
  "NotoSans-Bold.ttf|fonts-noto-core"
  "NotoSansBengaliUI-Regular.ttf|fonts-noto-ui-core"
  "NotoSansBengaliUI-Bold.ttf|fonts-noto-ui-core"
  "NotoSansDevanagariUI-Regular.ttf|fonts-noto-ui-core"
  "NotoSansDevanagariUI-Bold.ttf|fonts-noto-ui-core"
  "NotoSansArabicUI-Regular.ttf|fonts-noto-ui-core"
  "NotoSansArabicUI-Bold.ttf|fonts-noto-ui-core"
  "NotoSansThai-Regular.ttf|fonts-noto-core"
  "NotoSansKhmer-Regular.ttf|fonts-noto-core"
  "NotoSansSymbols-Regular.ttf|fonts-noto-core"
  "NotoSansSymbols2-Regular.ttf|fonts-noto-core"
  "Amiri-Regular.ttf|fonts-hosny-amiri"
  "Amiri-Bold.ttf|fonts-hosny-amiri"
  "LiberationSans-Regular.ttf|fonts-liberation"
  "LiberationSans-Bold.ttf|fonts-liberation"
  "MaterialIcons-Regular.ttf|fonts-material-design-icons-iconfont"
  "NotoColorEmoji.ttf|fonts-noto-color-emoji")

set(_vk_font_qrc "<RCC>\n  <qresource prefix=\"/vk/fonts\">\n")
set(_vk_font_sources "")
set(_vk_font_copies "")
foreach(entry IN LISTS VK_BUNDLED_FONTS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 font_file)
  list(GET parts 1 font_package)
  string(MAKE_C_IDENTIFIER "VK_FONT_${font_file}" font_var)
  find_file(${font_var} ${font_file} PATHS ${VK_FONT_SEARCH_DIRS} NO_DEFAULT_PATH)
  if(NOT ${font_var})
    message(FATAL_ERROR "Font ${font_file} not found; install the Debian package ${font_package}")
  endif()
  string(APPEND _vk_font_qrc "    <file alias=\"${font_file}\">${${font_var}}</file>\n")
  list(APPEND _vk_font_sources ${${font_var}})
  list(APPEND _vk_font_copies ${VK_DATA_DIR}/fonts/${font_file})
  add_custom_command(OUTPUT ${VK_DATA_DIR}/fonts/${font_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VK_DATA_DIR}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${${font_var}} ${VK_DATA_DIR}/fonts/${font_file}
    DEPENDS ${${font_var}}
    VERBATIM)
endforeach()
string(APPEND _vk_font_qrc "  </qresource>\n</RCC>\n")

set(_vk_font_qrc_file ${CMAKE_CURRENT_BINARY_DIR}/vk_fonts.qrc)
file(CONFIGURE OUTPUT ${_vk_font_qrc_file} CONTENT "${_vk_font_qrc}" @ONLY)

add_custom_target(vk_font_files ALL DEPENDS ${_vk_font_copies})

# Big-resource mode writes the font bytes straight into an object file instead of a
# multi-megabyte C++ array; AppFonts pulls it in with Q_INIT_RESOURCE(vk_fonts).
qt_add_big_resources(_vk_font_objects ${_vk_font_qrc_file})
target_sources(vk_ui PRIVATE ${_vk_font_objects})
add_dependencies(vk_ui vk_font_files)
