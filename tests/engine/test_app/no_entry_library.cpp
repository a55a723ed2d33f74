// A library that loads but has no entry point.
extern "C" __attribute__((visibility("default"))) int vk_not_an_entry_point()
{
    return 7;
}
