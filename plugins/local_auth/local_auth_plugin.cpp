/*
 * Registers a UserVerifier that answers no to both capability questions and reports missing
 * hardware for a verification.
 */
#include "plugins/local_auth/local_auth_plugin.h"

#include "engine/plugin_registrar.h"
#include "plugins/local_auth/unavailable_user_verifier.h"

namespace vk::plugins {

void registerLocalAuthPlugin(engine::PluginRegistrar *registrar)
{
    registrar->provide<UserVerifier>(std::make_shared<UnavailableUserVerifier>());
}

} // namespace vk::plugins
