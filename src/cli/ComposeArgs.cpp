/*
 * Turns a command's compose options into the message text and a checked gateway. ComposeText takes
 * --tresc, or the UTF-8 file named by --tresc-file, and passes it through ToMessageText.
 * ComposeGateway looks up --bramka in the open profile's reference data and refuses it when
 * disabled or hidden. It then clears the gateway's active configuration, applies the sender and
 * additional choices, and checks each feature the command uses against the gateway's capability
 * flags. The profile must be open before ComposeGateway is called, since it reads Context().
 */
#include "cli/ComposeArgs.h"

#include <QFile>
#include <QStringDecoder>

#include "cli/CliProfile.h"
#include "reference/GatewayCatalogue.h"
#include "reference/ReferenceData.h"
#include "rules/MessageText.h"
#include "store/Configuration.h"
#include "xml/XmlNode.h"

// The message text as the compose window's text box would hold it; an error text when the file
// cannot be read or is not UTF-8.
QString ComposeText(const TCliArgs& args, QString* error) {
    // When both options are given, --tresc-file wins and --tresc is ignored.
    if (!args.Has(QStringLiteral("--tresc-file")))
        return ToMessageText(args.Value(QStringLiteral("--tresc")));
    const QString path = args.Value(QStringLiteral("--tresc-file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Nie można odczytać pliku %1: %2.").arg(path, file.errorString());
        return QString();
    }
    const QByteArray bytes = file.readAll();
    // readAll may return part of the file on error, so the device error is checked after reading.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Nie można odczytać pliku %1: %2.").arg(path, file.errorString());
        return QString();
    }
    // The whole file is decoded in one call, so hasError covers every byte of it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        *error = QStringLiteral("Plik %1 nie jest tekstem UTF-8.").arg(path);
        return QString();
    }
    // A leading byte-order mark is dropped so it does not become the first character of the
    // message.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return ToMessageText(text);
}

// Returns nullptr after cli.Fail on every refusal; the caller only has to check for null.
TxdataNode* ComposeGateway(TCliContext& cli, TCliProfile& profile, const TCliArgs& args,
                           bool forStoring) {
    const QString id = args.Value(QStringLiteral("--bramka"));
    TxdataNode* gateway = profile.Context().Reference()->FindGateway(id);
    if (!gateway || IsGatewayDisabled(gateway)) {
        cli.Fail(QStringLiteral("Nie ma bramki %1 w katalogu bramek (zobacz \"gateways list\").")
                     .arg(id));
        return nullptr;
    }
    if (profile.Context().Configuration().IsGatewayBlocked(gateway->Name())) {
        cli.Fail(QStringLiteral("Bramka %1 jest ukryta w konfiguracji.").arg(id));
        return nullptr;
    }
    // Choosing a gateway clears its active configuration; the sender and additional texts then
    // pick one, and the fields the message uses are read through it.
    SetActiveConfiguration(gateway, QString());
    // Must follow the reset above; an empty choice leaves the field with no chosen configuration.
    ApplyFieldConfigurationChoice(gateway, QStringLiteral("Nadawcy"),
                                  args.Value(QStringLiteral("--nadawca")));
    ApplyFieldConfigurationChoice(gateway, QStringLiteral("Dodatkowe"),
                                  args.Value(QStringLiteral("--dodatkowe")));
    // Checked in table order, and only the first failing feature is reported. The deadline checks
    // run only with forStoring: --termin-bramka then needs PoleTerminu first and TerminBramka
    // second.
    const struct {
        bool used;
        const char* capability;
        const char* what;
    } checks[] = {
        {args.Has(QStringLiteral("--flash")), "PoleFlash", "wiadomości flash"},
        {args.Has(QStringLiteral("--unicode")), "PoleUnicode", "wiadomości Unicode"},
        {!args.Value(QStringLiteral("--nadawca")).isEmpty(), "PoleNadawcy", "pola nadawcy"},
        {!args.Value(QStringLiteral("--dodatkowe")).isEmpty(), "PoleDodatkowe", "pola dodatkowego"},
        {forStoring && (args.Has(QStringLiteral("--termin-timer")) ||
                        args.Has(QStringLiteral("--termin-bramka"))),
         "PoleTerminu", "wysyłki w określonym terminie"},
        {forStoring && args.Has(QStringLiteral("--termin-bramka")), "TerminBramka",
         "terminu ustawianego na bramce"},
    };
    for (const auto& check : checks) {
        if (check.used && !FlagToBool(GatewayValue(gateway, QLatin1String(check.capability)))) {
            cli.Fail(QStringLiteral("Bramka %1 nie ma %2.")
                         .arg(gateway->Name(), QString::fromUtf8(check.what)));
            return nullptr;
        }
    }
    return gateway;
}
