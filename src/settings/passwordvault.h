#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

/**
 * Protection of stored passwords for one user. A password is sealed with a
 * secret key (authenticated encryption, a fresh random nonce on each seal) and
 * kept as text: the clear prefix "QPW1:" followed by the base64 of nonce and
 * ciphertext. The key lives in the file "settings.key" in the user's
 * configuration folder, created on first use with mode 0600 in a folder of
 * mode 0700, so that only the same user can read the passwords back.
 *
 * Neither the passwords nor the key ever reach a log line.
 */
class PasswordVault
{
public:
    /** "$XDG_CONFIG_HOME/quorlin", by default "~/.config/quorlin". */
    static QString defaultKeyDir();

    explicit PasswordVault(QString keyDir = defaultKeyDir());
    ~PasswordVault();
    PasswordVault(const PasswordVault &) = delete;
    PasswordVault &operator=(const PasswordVault &) = delete;

    QString keyFilePath() const;

    /** True when `stored` has the protected form (whether or not it can be opened). */
    static bool isProtected(const QString &stored);

    /** The protected form of `password`; none when no key is available. */
    std::optional<QString> protect(const QString &password);

    /**
     * The password in `stored`: a protected value is opened with the key, any
     * other value is the plain password itself. None when a protected value
     * cannot be opened (other key, damaged text, no key).
     */
    std::optional<QString> unprotect(const QString &stored);

private:
    bool loadKey();

    QString m_keyDir;
    QByteArray m_key; // wiped when the vault goes
    bool m_keyTried = false;
};
