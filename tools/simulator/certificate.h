#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace kwsim {

struct ServerIdentity
{
    QSslCertificate certificate;
    QSslKey key;
};

// A fresh P-256 key and a self-signed certificate for 127.0.0.1 and localhost,
// valid from an hour ago for two days: made for one run, never stored.
// Throws std::runtime_error when OpenSSL fails.
ServerIdentity makeServerIdentity();

} // namespace kwsim
