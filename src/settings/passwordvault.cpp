/*
 * Seals and opens passwords with libsodium's secretbox, using one 32-byte key kept in a file of
 * the user. Both protect() and unprotect() get the key through loadKey(), which reads the file on
 * first need and then keeps the key in m_key; only protect() lets it go on to createKey() when no
 * file exists. A reason stored in m_keyProblem ends later attempts early. A missing file is not
 * stored there, so sealing can still create the key after an opening has failed.
 */
#include "passwordvault.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString ProtectedPrefix = QStringLiteral("QPW1:");
const QString KeyFileName = QStringLiteral("settings.key");
constexpr size_t KeySize = crypto_secretbox_KEYBYTES;

// Reasons for the log; they name the key file, never a password or a key.
const QString NoCryptoText = QStringLiteral("the crypto library could not be initialised");
const QString NoKeyText = QStringLiteral("there is no key file %1 to open it with");
const QString KeyUnreadableText = QStringLiteral("the key file %1 cannot be opened (%2)");
const QString KeyUnusableText = QStringLiteral("the key file %1 is not a usable key");
const QString KeyFolderText = QStringLiteral("the key folder %1 cannot be created");
const QString KeyCreateText = QStringLiteral("the key file %1 cannot be created");
const QString OtherKeyText =
    QStringLiteral("it was sealed with another key than the one in %1, or it was altered");
const QString DamagedText = QStringLiteral("the stored text is damaged");

bool sodiumReady()
{
    // sodium_init() gives 0 on success, 1 when the library was initialised before and a negative
    // value on failure, hence the test for >= 0. The result holds for the whole process, so a
    // failure is not tried again.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

// Reads exactly `size` bytes; false on a short file or an error.
bool readExactly(int fd, unsigned char *out, size_t size)
{
    // read() may deliver fewer bytes than asked for, so each round continues at `got`: after 20 of
    // 32 bytes the next call asks for the remaining 12.
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that the file ended before `size` bytes were there.
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0; // a longer file is not our key
}

} // namespace

QString PasswordVault::defaultKeyDir()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an empty one; otherwise the place of the key
    // would depend on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/quorlin");
}

PasswordVault::PasswordVault(QString keyDir) : m_keyDir(std::move(keyDir)) {}

PasswordVault::~PasswordVault()
{
    if (!m_key.isEmpty())
        sodium_memzero(m_key.data(), size_t(m_key.size()));
}

QString PasswordVault::keyFilePath() const
{
    return m_keyDir + u'/' + KeyFileName;
}

bool PasswordVault::isProtected(const QString &stored)
{
    return stored.startsWith(ProtectedPrefix);
}

bool PasswordVault::loadKey(bool create, QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!m_key.isEmpty())
        return true;
    if (!m_keyProblem.isEmpty())
        return fail(m_keyProblem);
    auto broken = [&](const QString &reason) {
        m_keyProblem = reason;
        return fail(reason);
    };
    if (!sodiumReady())
        return broken(NoCryptoText);

    const QByteArray path = QFile::encodeName(keyFilePath());
    // With O_NOFOLLOW the open fails when the key file itself is a symbolic link. That error is
    // neither ENOENT nor ENOTDIR, so it counts as unreadable and does not lead to a new key.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A missing file, or a folder in its path that is none: there is no key.
        if (errno != ENOENT && errno != ENOTDIR)
            return broken(KeyUnreadableText.arg(keyFilePath(), QString::fromLocal8Bit(std::strerror(errno))));
        if (!create)
            return fail(NoKeyText.arg(keyFilePath()));
        return createKey(why);
    }
    QByteArray key(KeySize, Qt::Uninitialized);
    struct stat st{};
    // The checks use the open descriptor, not the path, so they hold for the very file whose bytes
    // are read. It must be a regular file that belongs to the effective user and is exactly
    // KeySize bytes long.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && readExactly(fd, reinterpret_cast<unsigned char *>(key.data()), KeySize);
    // Whatever made the file readable by others, only its owner may read it from now on.
    if (ok && (st.st_mode & 077))
        ::fchmod(fd, 0600);
    ::close(fd);
    if (!ok) {
        sodium_memzero(key.data(), KeySize);
        return broken(KeyUnusableText.arg(keyFilePath()));
    }
    m_key = key;
    sodium_memzero(key.data(), KeySize);
    return true;
}

bool PasswordVault::createKey(QString *why)
{
    const QByteArray dir = QFile::encodeName(m_keyDir);
    // mkpath() also succeeds for a folder that exists already, so chmod() narrows that one too.
    // Parent folders keep the mode they have.
    if (!QDir().mkpath(m_keyDir) || ::chmod(dir.constData(), 0700) != 0) {
        m_keyProblem = KeyFolderText.arg(m_keyDir);
        if (why)
            *why = m_keyProblem;
        return false;
    }
    const QByteArray path = QFile::encodeName(keyFilePath());
    QByteArray key(KeySize, Qt::Uninitialized);
    randombytes_buf(key.data(), KeySize);
    // Written completely under a temporary name, then linked into place: link never
    // replaces an existing file, and no reader ever sees a half-written key.
    QByteArray temp = path + ".XXXXXX";
    // mkstemp() replaces the six X by a unique ending. The temporary file lies in the key's own
    // folder because link() needs both names on one file system.
    const int fd = ::mkstemp(temp.data());
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 && ::write(fd, key.constData(), KeySize) == ssize_t(KeySize)
        && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    // Saved at once, because the unlink() below may change errno and the EEXIST case is still to
    // be told apart.
    int linkErr = 0;
    if (ok && ::link(temp.constData(), path.constData()) != 0) {
        ok = false;
        linkErr = errno;
    }
    // Needed in both outcomes: after a successful link the file lives on under its final name.
    if (fd >= 0)
        ::unlink(temp.constData());
    if (!ok) {
        sodium_memzero(key.data(), KeySize);
        // Passing false keeps this from looping, since loadKey() then never calls createKey().
        if (linkErr == EEXIST) // another process created it first: use that one
            return loadKey(false, why);
        m_keyProblem = KeyCreateText.arg(keyFilePath());
        if (why)
            *why = m_keyProblem;
        return false;
    }
    m_key = key;
    sodium_memzero(key.data(), KeySize);
    return true;
}

std::optional<QString> PasswordVault::protect(const QString &password, QString *why)
{
    if (!loadKey(true, why))
        return std::nullopt;
    QByteArray plain = password.toUtf8();
    // Layout: 24 bytes nonce, 16 bytes authentication tag, then as many bytes as the UTF-8
    // password. A password of 8 bytes gives 48 bytes, which are 64 base64 characters after the
    // prefix.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.constData()),
                          size_t(plain.size()), nonce, reinterpret_cast<const unsigned char *>(m_key.constData()));
    sodium_memzero(plain.data(), size_t(plain.size()));
    return ProtectedPrefix + QString::fromLatin1(box.toBase64());
}

std::optional<QString> PasswordVault::unprotect(const QString &stored, QString *why)
{
    if (!isProtected(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(ProtectedPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Tested before the key is loaded, so damaged text is reported as such even when there is no
    // key. Exactly 40 bytes pass: they hold an empty password.
    if (!decoded || decoded.decoded.size() < overhead) {
        if (why)
            *why = DamagedText;
        return std::nullopt;
    }
    if (!loadKey(false, why))
        return std::nullopt;
    const QByteArray &box = decoded.decoded;
    QByteArray plain(box.size() - overhead, Qt::Uninitialized);
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    // The tag is verified as part of opening. A wrong key and an altered text fail in the same
    // way, which is why OtherKeyText names both.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(box.size() - crypto_secretbox_NONCEBYTES), nonce,
                                   reinterpret_cast<const unsigned char *>(m_key.constData()))
        != 0) {
        if (why)
            *why = OtherKeyText.arg(keyFilePath());
        return std::nullopt;
    }
    const QString password = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return password;
}
