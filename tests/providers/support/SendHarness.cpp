/*
 * Gives provider tests one CA per test program, a send run that reads its single message back,
 * proxy settings in the sandbox, and the engine's status texts.
 */
#include "providers/support/SendHarness.h"

#include <memory>

#include "support/servers/HttpTestServer.h"
#include "support/servers/TestPki.h"

namespace Providers {

const HttpTest::TTestPki* SharedPki(QString* error) {
    static QString failure;
    // The lambda runs once per process. A failed Create leaves a null pointer and the reason in
    // failure, and every later call reports that same reason.
    static const std::unique_ptr<HttpTest::TTestPki> pki = [] {
        auto made = std::make_unique<HttpTest::TTestPki>();
        if (!made->Create(&failure))
            made.reset();
        return made;
    }();
    *error = failure;
    return pki.get();
}

SendOutcome SendOne(const TCliSandbox& sandbox) {
    SendOutcome outcome;
    outcome.run = sandbox.Run({QStringLiteral("send")});
    outcome.record = sandbox.QueueRecord(1);
    // Sending can move the message from the queue to the archive, so the archive is read when the
    // queue has no record 1.
    if (outcome.record.isEmpty())
        outcome.record = sandbox.ArchivedRecord(1);
    return outcome;
}

bool UseProxy(const TCliSandbox& sandbox, quint16 port, QString* error) {
    // && stops at the first setting that fails, leaving that call's reason in error.
    return sandbox.ConfigSet(QStringLiteral("Proxy"), QStringLiteral("1"), error) &&
           sandbox.ConfigSet(QStringLiteral("ProxyHost"), QStringLiteral("127.0.0.1"), error) &&
           sandbox.ConfigSet(QStringLiteral("ProxyPort"), QString::number(port), error);
}

QString SentText(const QString& text) {
    return QStringLiteral("Wiadomość została wysłana - ") + text;
}

QString NotSentText(const QString& text) {
    return QStringLiteral("Wiadomość NIE została wysłana - ") + text;
}

}  // namespace Providers
