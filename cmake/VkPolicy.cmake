# One target carries the compile policy; every target links it, nothing is set directory-wide.
add_library(vk_policy INTERFACE)
target_compile_features(vk_policy INTERFACE cxx_std_20)
target_compile_options(vk_policy INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor)
target_compile_definitions(vk_policy INTERFACE
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER)

if(VK_SANITIZE)
  target_compile_options(vk_policy INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(vk_policy INTERFACE -fsanitize=address,undefined)
endif()

# Marks a target as ours: policy plus the source root on the include path.
function(vk_target name)
  target_link_libraries(${name} PRIVATE vk_policy)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
