/*
 * Runs a plug-in's stored withdrawals newest first, on request or at destruction.
 */
#include "engine/plugin_registrar.h"

namespace vk::engine {

PluginRegistrar::PluginRegistrar(QString name, QWidget *view)
    : m_name(std::move(name)), m_view(view)
{
}

PluginRegistrar::~PluginRegistrar()
{
    withdraw();
}

QWidget *PluginRegistrar::window() const
{
    return m_view ? m_view->window() : nullptr;
}

void PluginRegistrar::withdraw()
{
    for (auto it = m_withdraw.rbegin(); it != m_withdraw.rend(); ++it)
        (*it)();
    // Emptying the list lets the destructor follow an explicit withdraw without running anything
    // twice.
    m_withdraw.clear();
}

} // namespace vk::engine
