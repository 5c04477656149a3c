#pragma once

#include <QString>

#include <cstdint>

// What this process's SIP stack learns of the certificates of its TLS peers,
// and one check it adds. The stack's TLS library compares a peer's name only
// with the DNS names of its certificate: a PBX reached at an IP address, whose
// certificate names that address as an IP subject-alternative name, would be
// refused as a name mismatch. The definitions in siptls.cpp take the stack's
// handshakes (bctbx_ssl_set_hostname, bctbx_ssl_handshake) and its TLS
// configurations (belle_tls_crypto_config_new) so that such a certificate is
// accepted exactly when one of its IP names is the address connected to, and
// so that a certificate that fails is known with its reasons.

namespace SipTls {

/** Why a certificate was not accepted, as the verification flags BCTBX_CERTIFICATE_VERIFY_*. */
using Flags = uint32_t;

/**
 * The flags of the last handshake with `host` (an address or name, without
 * port) that failed on the peer's certificate; 0 when its last handshake
 * passed the check or none has failed.
 */
Flags rejection(const QString &host);

/** The reasons of `flags` in the operator's words, translated; `host` is the name the certificate was checked for. */
QString reasonText(Flags flags, const QString &host);

/** The IP addresses among the subject-alternative names of a DER certificate, in text form ("127.0.0.1"). */
QStringList ipNames(const QByteArray &der);

} // namespace SipTls
