#pragma once

#include <QCoroTask>
#include <QString>

#include <cstddef>

namespace vk {

// Cost of a new verifier. Checking reads the cost from the stored text, so verifiers
// made at any cost keep working.
struct PasswordCost {
    unsigned long long opsLimit;
    std::size_t memLimit;

    static PasswordCost moderate(); // what accounts get
    static PasswordCost minimum();  // for tests
};

struct PasswordCheck {
    bool matches = false;
    // The stored value was a plain text from before verifiers and should be replaced.
    bool legacy = false;
};

// Salted argon2id verifiers of typed passwords (one self-describing text: algorithm,
// cost, salt, hash). Typed passwords are trimmed and then taken as UTF-8. The hashing
// runs on a worker thread; the awaiting coroutine resumes on its own thread.
class PasswordVerifier {
public:
    explicit PasswordVerifier(PasswordCost cost = PasswordCost::moderate()) : m_cost(cost) {}

    // A new verifier with a fresh salt. Raises std::runtime_error when hashing fails
    // (out of memory).
    QCoro::Task<QString> make(QString typed) const;

    // A value beginning "$argon2" is checked as a verifier; any other value beginning
    // "$" never matches; anything else is a plain legacy value, compared trimmed and in
    // constant time. An empty stored value never matches.
    QCoro::Task<PasswordCheck> check(QString typed, QString stored) const;

    static bool isVerifier(const QString &stored);

    PasswordCost cost() const { return m_cost; }

private:
    PasswordCost m_cost;
};

} // namespace vk
