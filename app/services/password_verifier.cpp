/*
 * Makes and checks argon2id password texts with libsodium. Both operations move the typed text
 * into a buffer that is wiped on release, blank their own string, and await a thread-pool job that
 * does the slow hashing. Checking first sorts the stored value by its prefix; a plain value is
 * compared directly, without a job.
 */
#include "app/services/password_verifier.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <sodium.h>

#include <memory>
#include <stdexcept>

namespace vk {

namespace {

void ensureSodium()
{
    // sodium_init() answers 1 when the library was already started, which also counts as ready.
    // The result is kept, so after a failure each later call throws too.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("the crypto library could not start");
}

template <class R, class F>
QFuture<R> onWorker(F job)
{
    // QPromise can only be moved; holding it through a shared pointer keeps the job copyable.
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, job = std::move(job)]() mutable {
        try {
            promise->addResult(job());
        } catch (const std::exception &) {
            promise->setException(std::current_exception());
        }
        // Needed after a result and after a caught exception alike: without it the future never
        // finishes and the awaiting coroutine never resumes. A stored exception is raised again at
        // the co_await.
        promise->finish();
    });
    return future;
}

// Wipes the typed text's bytes once the job is done with them.
struct SecretBytes {
    QByteArray bytes;
    explicit SecretBytes(const QString &typed) : bytes(typed.trimmed().toUtf8()) {}
    ~SecretBytes() { sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size())); }
    // A copied QByteArray would share its data, and data() in the destructor would then detach and
    // wipe a fresh copy instead of the original.
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
};

bool plainEquals(const QByteArray &typed, const QByteArray &stored)
{
    // Hashing both first keeps the comparison's time independent of where they differ
    // and of their lengths.
    unsigned char a[crypto_generichash_BYTES];
    unsigned char b[crypto_generichash_BYTES];
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char *>(typed.constData()),
                       static_cast<unsigned long long>(typed.size()), nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char *>(stored.constData()),
                       static_cast<unsigned long long>(stored.size()), nullptr, 0);
    // No key went into either hash, so equal bytes give equal digests; 0 means equal.
    return sodium_memcmp(a, b, sizeof a) == 0;
}

} // namespace

PasswordCost PasswordCost::moderate()
{
    return {crypto_pwhash_argon2id_OPSLIMIT_MODERATE, crypto_pwhash_argon2id_MEMLIMIT_MODERATE};
}

PasswordCost PasswordCost::minimum()
{
    return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

bool PasswordVerifier::isVerifier(const QString &stored)
{
    return stored.startsWith(QLatin1String("$argon2"));
}

QCoro::Task<QString> PasswordVerifier::make(QString typed) const
{
    ensureSodium();
    // Copied so that the job does not reach through `this` from the worker thread.
    const PasswordCost cost = m_cost;
    auto secret = std::make_shared<SecretBytes>(typed);
    // Must follow the copy into `secret`: blanked earlier, the text would trim to nothing and an
    // empty password would be hashed.
    typed.fill(QLatin1Char(' '));
    QFuture<QString> future = onWorker<QString>([secret, cost] {
        char out[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str_alg(out, secret->bytes.constData(),
                                  static_cast<unsigned long long>(secret->bytes.size()), cost.opsLimit,
                                  cost.memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
            throw std::runtime_error("the password could not be hashed");
        return QString::fromLatin1(out);
    });
    QString verifier = co_await future;
    co_return verifier;
}

QCoro::Task<PasswordCheck> PasswordVerifier::check(QString typed, QString stored) const
{
    ensureSodium();
    auto secret = std::make_shared<SecretBytes>(typed);
    typed.fill(QLatin1Char(' '));
    if (isVerifier(stored)) {
        const QByteArray verifier = stored.toLatin1();
        QFuture<bool> future = onWorker<bool>([secret, verifier] {
            // Any answer but 0 is a mismatch, a malformed verifier included.
            return crypto_pwhash_str_verify(verifier.constData(), secret->bytes.constData(),
                                            static_cast<unsigned long long>(secret->bytes.size())) == 0;
        });
        const bool ok = co_await future;
        co_return PasswordCheck{.matches = ok, .legacy = false};
    }
    // Has to come after the verifier test, because verifiers begin with "$" too. A stored
    // "$2b$10$..." ends here as no match.
    if (stored.startsWith(QLatin1Char('$')))
        co_return PasswordCheck{};
    const QByteArray plain = stored.trimmed().toUtf8();
    if (plain.isEmpty())
        co_return PasswordCheck{};
    const bool ok = plainEquals(secret->bytes, plain);
    // `legacy` is set only along with a match, so a wrong password never prompts replacing the
    // stored value.
    co_return PasswordCheck{.matches = ok, .legacy = ok};
}

} // namespace vk
