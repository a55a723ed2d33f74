/*
 * Registers a dialog-based printer, bound to the registrar's view, as the program's Printer
 * service.
 */
#include "plugins/printing/printing_plugin.h"

#include "engine/plugin_registrar.h"
#include "plugins/printing/dialog_printer.h"

namespace vk::plugins {

void registerPrintingPlugin(engine::PluginRegistrar *registrar)
{
    registrar->provide<Printer>(std::make_shared<DialogPrinter>(registrar->view()));
}

} // namespace vk::plugins
