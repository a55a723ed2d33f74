// A library that cannot load: it needs a function nothing provides.
extern "C" int vk_symbol_nobody_defines();

extern "C" __attribute__((visibility("default"))) void vk_app_main()
{
    vk_symbol_nobody_defines();
}
