/*
 * Runs the openssl command line tool to fill a temporary directory with keys and certificates for
 * TLS tests. Call make() first: the path getters merely join a name to the directory and return a
 * path whether or not the file exists. When an openssl step fails, its standard error is kept for
 * error().
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Throwaway certificates made with openssl when a test starts: a CA and a certificate it signs
// for 127.0.0.1, and a second CA that signs nothing of ours. Gone with the object.
class TestCertificates {
public:
    // The CA comes before the server certificate, which is signed with ca.key. The && chain stops
    // at the first failing step, so error() describes that one.
    bool make() {
        if (!dir_.isValid()) return false;
        QFile extensions(path("server.ext"));
        if (!extensions.open(QIODevice::WriteOnly) ||
            extensions.write("subjectAltName = IP:127.0.0.1\n") < 0)
            return false;
        // Closing flushes the buffered line, so the openssl process can read it.
        extensions.close();
        return makeCa("ca") && makeCa("other-ca") &&
               run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", path("server.key"), "-out", path("server.csr"), "-subj",
                    "/CN=127.0.0.1"}) &&
               run({"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.crt"), "-CAkey",
                    path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", path("server.ext"),
                    "-out", path("server.crt")});
    }

    QString ca() const { return path("ca.crt"); }
    QString otherCa() const { return path("other-ca.crt"); }
    QString serverCert() const { return path("server.crt"); }
    QString serverKey() const { return path("server.key"); }
    QString error() const { return error_; }

private:
    QString path(const QString& name) const { return dir_.filePath(name); }

    bool makeCa(const QString& name) {
        // With -nodes the key is unencrypted, so openssl asks for no passphrase.
        return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", path(name + ".key"), "-out", path(name + ".crt"), "-days",
                    "2", "-subj", "/CN=tm48 test " + name});
    }

    bool run(const QStringList& args) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), args);
        if (!openssl.waitForFinished() || openssl.exitCode() != 0) {
            error_ = QString::fromUtf8(openssl.readAllStandardError());
            return false;
        }
        return true;
    }

    QTemporaryDir dir_;
    QString error_;
};
