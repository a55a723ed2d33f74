/*
 * Registers a DialogFileSelector as the FileSelector, built on the registrar's view so its dialogs
 * open over that window.
 */
#include "plugins/file_selection/file_selection_plugin.h"

#include "engine/plugin_registrar.h"
#include "plugins/file_selection/dialog_file_selector.h"

namespace vk::plugins {

void registerFileSelectionPlugin(engine::PluginRegistrar *registrar)
{
    registrar->provide<FileSelector>(std::make_shared<DialogFileSelector>(registrar->view()));
}

} // namespace vk::plugins
