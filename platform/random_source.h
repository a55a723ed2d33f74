/*
 * Rests the bytes() helper on one virtual fill(), so another source only has to supply fill().
 */
#pragma once

#include <QByteArray>

#include <cstddef>

namespace vk {

// Cryptographically secure random bytes.
class RandomSource {
public:
    static constexpr const char *kInterface = "vk.random";
    virtual ~RandomSource() = default;
    virtual void fill(unsigned char *out, std::size_t size) = 0;

    QByteArray bytes(int size);
};

class SodiumRandomSource : public RandomSource {
public:
    // Throws std::runtime_error when libsodium cannot be initialised.
    SodiumRandomSource();
    void fill(unsigned char *out, std::size_t size) override;
};

} // namespace vk
