// The "PobierzDane" action of the sender: the value functions of the gateway scripts.

#include <QFile>
#include <QUrl>

#include "engine/ValueFunctions.h"
#include "engine/Sender.h"
#include "messages/Statistics.h"
#include "platform/Clock.h"
#include "reference/ReferenceData.h"
#include "reference/Accounts.h"
#include "store/Prompts.h"
#include "store/ProfileContext.h"
#include "xml/Cp1250.h"
#include "xml/XmlNode.h"

// Reads the parameter's text through CommandValue and converts it with StrToIntOrZero. An
// EConvertError becomes a script error that quotes both the text and the parameter name, and the
// result is nullopt. Callers then end the command as Done without setting any variable.
std::optional<int> TWysylacz::scriptNumber(const QString& parameter) {
    const QString text = CommandValue(parameter);
    try {
        return StrToIntOrZero(text);
    } catch (const EConvertError&) {
        scriptError(
            QStringLiteral("wartość „%1” parametru %2 nie jest liczbą").arg(text, parameter));
        return std::nullopt;
    }
}

// Writes the number of hidden fields found in the page to `count`, and then merges the fields into
// the message's "Hidden" child. Each field name is matched against the existing children through
// HiddenFieldName, so a repeated call overwrites values instead of adding entries. If a name
// occurs twice in one page, the second value wins.
void TWysylacz::storeHiddenFields(const QString& page, int* count) {
    const auto fields = FindHiddenFields(page);
    *count = int(fields.size());
    // When the page has no hidden fields, the count is 0 and no "Hidden" node is created or
    // marked.
    if (fields.isEmpty())
        return;
    TxdataNode* hidden = m_message->FindChild(QStringLiteral("Hidden"));
    if (!hidden)
        hidden = m_message->AddChild(QStringLiteral("Hidden"));
    // Temp="1" is set on each call that finds at least one field, whether the node is new or
    // already existed.
    hidden->SetAttribute(QStringLiteral("Temp"), QStringLiteral("1"));
    for (const auto& [name, value] : fields) {
        TxdataNode* field = nullptr;
        for (const auto& child : hidden->Children()) {
            if (HiddenFieldName(child.get()) == name) {
                field = child.get();
                break;
            }
        }
        if (!field) {
            // New fields get an element name from HiddenFieldElementName. If that name differs
            // from the field's own name, the real name is kept in a "Nazwa" attribute.
            field = hidden->AddChild(HiddenFieldElementName(name));
            if (field->Name() != name)
                field->SetAttribute(QStringLiteral("Nazwa"), name);
        }
        field->SetNodeValue(value);
    }
}

// Dispatches on the Funkcja parameter. Rozdziel writes its own two variables. HasloZRysunku hands
// over to pictureAction. Every other branch computes `value`, which is stored in the variable
// named by Nazwa at the end. An unknown Funkcja leaves `value` empty, so Nazwa is set to an empty
// string. Branches that report an error, and ZapiszInfoUzytkownika, return early and leave Nazwa
// untouched.
TCommandResult TWysylacz::getData() {
    const QString name = CommandValue(QStringLiteral("Nazwa"));
    const QString function = CommandValue(QStringLiteral("Funkcja"));
    auto param = [this](const QString& parameter) { return CommandValue(parameter); };
    // Picks the Tak parameter for true and the Nie parameter for false. The three Jezeli functions
    // share it.
    auto choose = [&](bool yes) {
        return yes ? param(QStringLiteral("Tak")) : param(QStringLiteral("Nie"));
    };

    // Rozdziel runs before the Nazwa check because it ignores Nazwa. Both target names are checked
    // before either is written, so a bad NaCo2 also leaves NaCo1 unchanged. An empty target name
    // skips that half of the split.
    if (function == QLatin1String("Rozdziel")) {
        const QString text = param(QStringLiteral("Co"));
        const QString separator = param(QStringLiteral("Czym"));
        const QString first = param(QStringLiteral("NaCo1"));
        const QString second = param(QStringLiteral("NaCo2"));
        for (const QString& variable : {first, second}) {
            if (!variable.isEmpty() && !IsScriptElementName(variable)) {
                scriptError(QStringLiteral("„%1” nie może być nazwą zmiennej").arg(variable));
                return TCommandResult::Done;
            }
        }
        const auto [before, after] = SplitAtSeparator(text, separator);
        if (!first.isEmpty())
            setVariable(first, before);
        if (!second.isEmpty())
            setVariable(second, after);
        // NicWaznego is cleared on every successful Rozdziel, even when both target names are
        // empty.
        setVariable(QStringLiteral("NicWaznego"), QString());
        return TCommandResult::Done;
    }
    // An invalid Nazwa stops every function except Rozdziel before anything is computed or
    // written.
    if (!name.isEmpty() && !IsScriptElementName(name)) {
        scriptError(QStringLiteral("„%1” nie może być nazwą zmiennej").arg(name));
        return TCommandResult::Done;
    }
    // The variable for this function is written later by askPicturePassword through
    // m_pictureVariable, not at the end of this method. The command may also stay Pending while
    // the picture downloads.
    if (function == QLatin1String("HasloZRysunku"))
        return pictureAction(name);

    // Only ZapiszInfoUzytkownika uses the account book.
    const TAccountBook book = accountBook();
    const TReferenceData* reference = &m_core.Reference;
    QString value;
    if (function == QLatin1String("Stala")) {
        value = param(QStringLiteral("Wartosc"));
    } else if (function == QLatin1String("Odbior")) {
        value = ResponseText();
    } else if (function == QLatin1String("Prefiks")) {
        value = reference ? reference->NumberPrefix(param(QStringLiteral("Kraj")),
                                                    param(QStringLiteral("Numer")))
                          : QString();
    } else if (function == QLatin1String("Sufiks")) {
        value = reference ? reference->NumberSuffix(param(QStringLiteral("Kraj")),
                                                    param(QStringLiteral("Numer")))
                          : QString();
    } else if (function == QLatin1String("Uzytkownik")) {
        value = messageAccountValue(param(QStringLiteral("Zrodlo")));
    } else if (function == QLatin1String("TwojPelnyNumer")) {
        // Joins the two account fields named by PoleKraj and PoleNumer. For example, "48" and
        // "600100200" give "48600100200".
        value = messageAccountValue(param(QStringLiteral("PoleKraj"))) +
                messageAccountValue(param(QStringLiteral("PoleNumer")));
    } else if (function == QLatin1String("Pos")) {
        value =
            QString::number(ScriptPos(param(QStringLiteral("Co")), param(QStringLiteral("Gdzie"))));
    } else if (function == QLatin1String("Length")) {
        value = QString::number(param(QStringLiteral("Dane")).size());
    } else if (function == QLatin1String("PozostaloZnakow")) {
        // Computes Limit minus the length of Tekst in qint64, so an over-long text gives a
        // negative count. For example, Limit 160 and 170 characters give "-10".
        const auto limit = scriptNumber(QStringLiteral("Limit"));
        if (!limit)
            return TCommandResult::Done;
        value = QString::number(qint64(*limit) - param(QStringLiteral("Tekst")).size());
    } else if (function == QLatin1String("Copy")) {
        // Each number is read only if the previous one parsed, so only the first bad parameter is
        // reported. Start and length are summed in qint64. For example, Pozycja 5, Przesuniecie
        // -1, Ile 3 and PrzesuniecieKonca 2 give ScriptCopy(Dane, 4, 5).
        const auto position = scriptNumber(QStringLiteral("Pozycja"));
        const auto offset = position ? scriptNumber(QStringLiteral("Przesuniecie")) : std::nullopt;
        const auto count = offset ? scriptNumber(QStringLiteral("Ile")) : std::nullopt;
        const auto endOffset =
            count ? scriptNumber(QStringLiteral("PrzesuniecieKonca")) : std::nullopt;
        if (!endOffset)
            return TCommandResult::Done;
        value = ScriptCopy(param(QStringLiteral("Dane")), qint64(*position) + *offset,
                           qint64(*count) + *endOffset);
    } else if (function == QLatin1String("Wytnij")) {
        value = CutBetween(param(QStringLiteral("Zrodlo")), param(QStringLiteral("StrPoczatek")),
                           param(QStringLiteral("StrKoniec")));
    } else if (function == QLatin1String("Hex")) {
        value = HexBytes(param(QStringLiteral("Dane")));
    } else if (function == QLatin1String("UrlEncode")) {
        value = UrlEncodeAll(param(QStringLiteral("Wartosc")));
    } else if (function == QLatin1String("ZPliku")) {
        const QString path = param(QStringLiteral("Plik"));
        QFile file(localPath(path));
        // An empty Plik, or a file that cannot be opened, leaves the value empty without a script
        // error. The bytes are read through Cp1250::Decode.
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly))
            value = Cp1250::Decode(file.readAll());
    } else if (function == QLatin1String("ZTabeli")) {
        value = TableLookup(m_command->FindChild(QStringLiteral("Tabela")),
                            param(QStringLiteral("Co")));
    } else if (function == QLatin1String("JezeliPrawdziwe")) {
        // Only the exact text "1" counts as true. Values such as " 1" or "true" choose Nie.
        value = choose(param(QStringLiteral("Co")) == QLatin1String("1"));
    } else if (function == QLatin1String("JezeliIstnieje")) {
        value = choose(!param(QStringLiteral("Co")).isEmpty());
    } else if (function == QLatin1String("JezeliRowne")) {
        // Co is compared through EqualsAnyChild with the children of the command's Czemu node.
        value = choose(EqualsAnyChild(m_command->FindChild(QStringLiteral("Czemu")),
                                      param(QStringLiteral("Co"))));
    } else if (function == QLatin1String("FormatDateTimeNow")) {
        value = FormatScriptDateTime(param(QStringLiteral("Format")), CurrentClock().Now());
    } else if (function == QLatin1String("FormatDateTime")) {
        const QString dateText = param(QStringLiteral("Data"));
        const QString timeText = param(QStringLiteral("Godzina"));
        const QDate date = ParseScriptDate(dateText);
        const QTime time = ParseScriptTime(timeText);
        // The date is checked first, so when both the date and the time are invalid, only the date
        // error is reported.
        if (!date.isValid() || !time.isValid()) {
            scriptError(!date.isValid() ? QStringLiteral("„%1” nie jest datą").arg(dateText)
                                        : QStringLiteral("„%1” nie jest godziną").arg(timeText));
            return TCommandResult::Done;
        }
        value = FormatScriptDateTime(param(QStringLiteral("Format")), QDateTime(date, time));
    } else if (function == QLatin1String("DniOdTeraz")) {
        const QString dateText = param(QStringLiteral("Data"));
        const QDate date = ParseScriptDate(dateText);
        if (!date.isValid()) {
            scriptError(QStringLiteral("„%1” nie jest datą").arg(dateText));
            return TCommandResult::Done;
        }
        // Counts the days from today's date to Data, ignoring the time of day. A past date gives a
        // negative number: a Data three days ago gives "-3".
        value = QString::number(CurrentClock().Now().date().daysTo(date));
    } else if (function == QLatin1String("CzyOstatniDlaBramki")) {
        // Looks up the message's Bramka node in the batch, then the node for the account key under
        // it. The result is "1" only when Numer and Ilosc are equal after CounterValue. A missing
        // batch, gateway or counter node gives "0".
        const TxdataNode* gateway =
            m_batch ? m_batch->FindChild(m_message->GetValue(QStringLiteral("Bramka"))) : nullptr;
        const TxdataNode* counters = gateway ? gateway->FindChild(m_accountKey) : nullptr;
        const bool last = counters && CounterValue(counters->GetValue(QStringLiteral("Numer"))) ==
                                          CounterValue(counters->GetValue(QStringLiteral("Ilosc")));
        value = last ? QStringLiteral("1") : QStringLiteral("0");
    } else if (function == QLatin1String("CzyProxy")) {
        // Gives "1" only when the Proxy setting is exactly "1". Any other setting gives "0".
        value = m_ctx.Configuration().ConfigString(QStringLiteral("Proxy")) == QLatin1String("1")
                    ? QStringLiteral("1")
                    : QStringLiteral("0");
    } else if (function == QLatin1String("Ciastko")) {
        value = m_jar.Value(param(QStringLiteral("Ciastko")));
    } else if (function == QLatin1String("Sesja")) {
        value = SessionNode()->GetValue(param(QStringLiteral("Dana")));
    } else if (function == QLatin1String("Host")) {
        // The host part of the current plain location as QUrl parses it. It is empty when the
        // location has no host.
        value = QUrl(m_plainLocation).host();
    } else if (function == QLatin1String("Location")) {
        value = m_plainLocation;
    } else if (function == QLatin1String("Hidden")) {
        int count = 0;
        // The variable receives the field count, while the field values themselves go into the
        // message's "Hidden" node.
        storeHiddenFields(param(QStringLiteral("Zrodlo")), &count);
        value = QString::number(count);
    } else if (function == QLatin1String("ZapiszInfoUzytkownika")) {
        // Stores an entry under Info/<Nazwa> in the message's account, with Opis, Wartosc and
        // Format values. An empty Wartosc deletes an existing entry instead of writing one.
        // Without an account or a Nazwa, nothing happens. Nazwa is used as a key here and is never
        // set as a variable.
        TxdataNode* account = book.MessageAccount(m_message);
        if (!account || name.isEmpty())
            return TCommandResult::Done;
        const QString info = param(QStringLiteral("Wartosc"));
        if (info.isEmpty()) {
            if (TxdataNode* entry = account->FindNode(QStringLiteral("Info/") + name))
                entry->Delete();
            return TCommandResult::Done;
        }
        TxdataNode* entry = account->GetOrAddChild(QStringLiteral("Info"))->GetOrAddChild(name);
        entry->SetValue(QStringLiteral("Opis"), param(QStringLiteral("OpisInfo")));
        entry->SetValue(QStringLiteral("Wartosc"), info);
        entry->SetValue(QStringLiteral("Format"), param(QStringLiteral("Format")));
        return TCommandResult::Done;
    } else if (function == QLatin1String("BMP2OTA")) {
        // The Dane text is turned into bytes by Cp1250::Encode before the conversion. A failed
        // conversion reports its error text and leaves Nazwa unset.
        const TBmp2OtaResult picture = Bmp2Ota(Cp1250::Encode(param(QStringLiteral("Dane"))));
        if (!picture.Ok) {
            scriptError(QStringLiteral("BMP2OTA: ") + picture.Error);
            return TCommandResult::Done;
        }
        value = picture.Value;
    } else if (function == QLatin1String("PictMsgTextHeader")) {
        value = PictMsgTextHeader(param(QStringLiteral("Tekst")));
    }
    if (!name.isEmpty())
        setVariable(name, value);
    return TCommandResult::Done;
}

// Starts a GET for AdresRysunku with RefererRysunku as referer, and remembers the target variable
// for the answer. An empty Protokol or HTTP uses the plain transport. HTTPS uses the TLS client,
// marks it in flight and advances the request serial. Both return Pending, so the command waits
// for the download.
TCommandResult TWysylacz::pictureAction(const QString& name) {
    resetRequestState();
    m_pictureVariable = name;
    const QString protocol = CommandValue(QStringLiteral("Protokol"));
    THttpRequest request;
    request.Method = "GET";
    request.Url = CommandValue(QStringLiteral("AdresRysunku"));
    request.Referer = CommandValue(QStringLiteral("RefererRysunku"));
    if (protocol.isEmpty() || protocol == QLatin1String("HTTP")) {
        m_pending = TPending::PicturePlain;
        startPlain(request);
        return TCommandResult::Pending;
    }
    if (protocol == QLatin1String("HTTPS")) {
        m_pending = TPending::PictureTls;
        m_tlsInFlight = true;
        ++m_requestSerial;
        m_tls->Start(request);
        return TCommandResult::Pending;
    }
    // Any other Protokol value downloads nothing. The prompt is shown at once without a picture,
    // so no remembered answer is looked up or stored.
    askPicturePassword(QByteArray(), QStringLiteral("bmp"));
    return TCommandResult::Done;
}

// Asks for the password shown in the picture. When SaveChecksum is "1", a configuration root
// exists and a picture was given, the answer previously saved under Checksum/<gateway
// name>/<picture checksum> is offered as the suggestion. A non-empty new answer is saved back
// there.
void TWysylacz::askPicturePassword(const QByteArray& picture, const QString& type) {
    const quint64 serial = m_serial;
    TxdataNode* config = m_ctx.Configuration().Root();
    // Without a picture there is nothing to recognise the answer by.
    const bool remember =
        config && !picture.isEmpty() &&
        m_ctx.Configuration().ConfigString(QStringLiteral("SaveChecksum")) == QLatin1String("1");
    const QString path =
        remember ? QStringLiteral("Checksum/") + m_gateway->Name() + u'/' + PictureChecksum(picture)
                 : QString();
    const QString suggested = remember ? config->GetValue(path) : QString();
    const TMyInputResult answer =
        MyInputBox(QStringLiteral("Hasło"), QStringLiteral("Podaj hasło z obrazka:"), suggested,
                   picture, type, true, false);
    // The prompt lets events through: the message may have been stopped meanwhile.
    if (serial != m_serial)
        return;
    // A cancelled prompt gives an empty text. The empty text is not remembered, but it still
    // overwrites the target variable.
    const QString text = answer.IsOk() ? answer.Text : QString();
    if (remember && !text.isEmpty())
        config->SetValue(path, text);
    if (!m_pictureVariable.isEmpty())
        setVariable(m_pictureVariable, text);
}
