#pragma once

#include <QString>

namespace rc::shell {

// Salted slow hashes of user passwords (PBKDF2-HMAC-SHA256). The stored text carries its own
// parameters: "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>", so the iteration count
// can be raised later without breaking stored users.
class PasswordHash
{
public:
    static constexpr int defaultIterations = 100000;

    // A new stored form of `password` with a fresh random salt.
    static QString make(const QString& password);
    // True when `password` produces `stored`. A text that is not in the stored form never matches.
    static bool verify(const QString& password, const QString& stored);
    // True when `stored` is in the stored form (and not, for example, a password in clear).
    static bool isHash(const QString& stored);

    // The text whose hash serves to compare passwords ignoring case.
    static QString caseFolded(const QString& password) { return password.toCaseFolded(); }

    // Iterations used for new hashes (tests lower it to stay fast).
    static int iterations();
    static void setIterations(int count);
};

} // namespace rc::shell
