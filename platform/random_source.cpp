/*
 * Draws random bytes from libsodium; bytes() sizes an array and hands it to the virtual fill().
 */
#include "platform/random_source.h"

#include <sodium.h>

#include <stdexcept>

namespace vk {

QByteArray RandomSource::bytes(int size)
{
    // Uninitialised contents are acceptable only because fill() overwrites all `size` bytes.
    QByteArray out(size, Qt::Uninitialized);
    fill(reinterpret_cast<unsigned char *>(out.data()), static_cast<std::size_t>(size));
    return out;
}

SodiumRandomSource::SodiumRandomSource()
{
    // A repeated sodium_init() answers 1, so only negative results are errors.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

void SodiumRandomSource::fill(unsigned char *out, std::size_t size)
{
    randombytes_buf(out, size);
}

} // namespace vk
