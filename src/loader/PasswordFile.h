#pragma once

#include <QByteArray>
#include <QString>

namespace loader {

// The access password file "data.dll": exactly 1024 bytes, random except for a few fixed places that
// hold a flag (is a password set), a salt, the iteration count and a PBKDF2-SHA256 hash of the
// password. The password itself is never stored.
class PasswordFile
{
public:
    static constexpr int kSize = 1024;
    static constexpr int kMaxLength = 16;
    static constexpr int kIterations = 100000;
    static inline const QString kFileName = QStringLiteral("data.dll");

    enum class Status
    {
        Ok,
        CannotOpen,
        Damaged
    };

    // Reads the file; CannotOpen when it is missing or unreadable, Damaged when it is not 1024 bytes.
    static Status read(const QString& path, PasswordFile& out);
    // Writes a new file with fresh random bytes; false when it cannot be written.
    static bool write(const QString& path, const QString& password, int iterations = kIterations);

    bool passwordRequired() const { return required_; }
    bool matches(const QString& typed) const;

    // Where the program looks for the file: the working directory.
    static QString defaultPath();

private:
    QByteArray bytes_;
    bool required_ = false;
};

} // namespace loader
