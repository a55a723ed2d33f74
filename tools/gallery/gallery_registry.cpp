/*
 * Gathers the pages handed over by Registration constructors during static initialisation and
 * gives them back in the order they were registered.
 */
#include "tools/gallery/gallery_registry.h"

namespace vk::gallery {

namespace {
std::vector<Page> &registry()
{
    // Function-local, so the vector exists by the time the first Registration runs, whichever file
    // is initialised first.
    static std::vector<Page> all;
    return all;
}
} // namespace

Registration::Registration(Page page)
{
    registry().push_back(std::move(page));
}

const std::vector<Page> &pages()
{
    return registry();
}

} // namespace vk::gallery
