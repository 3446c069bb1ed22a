#pragma once

#include <memory>

#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace HttpTest {

// A throw-away certificate authority and server certificates, made at run time with the
// openssl tool in a temporary directory.
class TTestPki {
public:
    enum class Server {
        SignedByCa,  // for 127.0.0.1 and localhost
        OtherName,   // signed by the CA, but for another host name
        SelfSigned,  // for 127.0.0.1, signed by nobody we trust
    };

    // False with the reason when the tool is missing or fails.
    bool Create(QString* error);
    QString CaFile() const { return Path(QStringLiteral("ca.pem")); }
    QSslConfiguration ServerConfiguration(Server which) const;
    // The PEM files of that server's certificate and private key, for servers started as
    // programs.
    QString CertificateFile(Server which) const {
        return Path(BaseName(which) + QStringLiteral(".pem"));
    }
    QString KeyFile(Server which) const { return Path(BaseName(which) + QStringLiteral(".key")); }

private:
    bool Openssl(const QStringList& arguments, QString* error) const;
    bool MakeSigned(const QString& name, const QString& altNames, QString* error) const;
    QString Path(const QString& name) const { return m_dir->filePath(name); }
    static QString BaseName(Server which);

    std::unique_ptr<QTemporaryDir> m_dir;
};

}  // namespace HttpTest
