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
 * Neither the passwords nor the key ever reach a log line; the reasons that
 * the functions give name the key file at most. The vault logs nothing itself.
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

    /**
     * The protected form of `password`, creating the key when there is none
     * yet. None when no key is available; then `why` gets the reason.
     */
    std::optional<QString> protect(const QString &password, QString *why = nullptr);

    /**
     * The password in `stored`: a protected value is opened with the key, any
     * other value is the plain password itself. None when a protected value
     * cannot be opened (no key, another key, damaged text); then `why` gets
     * the reason. Opening never creates a key: a new key could open nothing.
     */
    std::optional<QString> unprotect(const QString &stored, QString *why = nullptr);

private:
    bool loadKey(bool create, QString *why);
    bool createKey(QString *why);

    QString m_keyDir;
    QByteArray m_key;     // wiped when the vault goes
    QString m_keyProblem; // why the key cannot be used; a broken key stays broken for the run
};
