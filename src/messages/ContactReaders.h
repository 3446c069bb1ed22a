#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

class TxdataNode;

// The address books the contacts import reads: our own export, a plain semicolon list, the
// earlier version's files and those of other SMS and messenger programs.
enum class TContactSource { KurinosR2, Csv, KurinosV320, GaduGadu, GaduGaduSms, SeMSMS, SendSMS };

// How the import window offers a source: the name in its list and the file dialog for it.
// Filters are "description|pattern".
struct TContactSourceInfo {
    TContactSource Source = TContactSource::Csv;
    QString Name;
    QString DialogTitle;
    QString FileName;
    QString Extension;
    QString Filter;
    // The second file, asked for when groups are imported (earlier version only).
    QString GroupsDialogTitle;
    QString GroupsFileName;
    QString GroupsExtension;
    QString GroupsFilter;

    bool HasGroupsFile() const { return !GroupsFileName.isEmpty(); }
};

// In the order of the import window's list.
const std::vector<TContactSourceInfo>& ContactSources();
// Exact, case-sensitive comparison; null for any other text.
const TContactSourceInfo* FindContactSource(const QString& name);

// One contact as a source gives it. Empty name, country code or number make the address book
// add nothing for it, but its group names are still created.
struct TContactRecord {
    QString Kraj;
    QString Nazwa;
    QString Numer;
    QStringList Grupy;
    // The plain list's fifth field, when the line has one.
    std::optional<bool> Vip;
    // Our own export: the whole contact element as it stands in the file.
    std::shared_ptr<const TxdataNode> Element;
    // Line of the text file, or position of the element (1-based).
    int Line = 0;
};

// The records read up to the end or up to the first bad line. A text line that cannot be read
// leaves the records of the lines before it (they are still imported); a file that cannot be
// read or parsed gives none. Error is the warning to show.
struct TContactReadResult {
    std::vector<TContactRecord> Records;
    QString Error;
    int ErrorLine = 0;

    bool Ok() const { return Error.isEmpty(); }
};

// The warnings of the import.
QString ContactFileReadErrorText();    // "Błąd w czasie odczytu pliku!"
QString ContactDataFormatErrorText();  // "Nieprawidłowy format danych!"
QString ContactsXmlFormatErrorText();  // "Niepoprawny format pliku kontaktów!"
QString GroupsXmlFormatErrorText();    // "Niepoprawny format pliku grupy!"
QString UnknownContactSourceText();    // "Nieznane źródło!"

// Splits at the separator: a separator at the very end gives no empty last field and an empty
// text gives no field at all.
QStringList SplitContactFields(const QString& text, QChar separator);

// Parses a source from its bytes. groupsBytes is the earlier version's groups file and is used
// only with withGroups. Without withGroups no record carries group names, except our own
// export, whose elements carry their memberships.
TContactReadResult ReadContactBytes(TContactSource source, const QByteArray& bytes,
                                    const QByteArray& groupsBytes, bool withGroups);

// The same from files; groupsPath is read only for the earlier version with withGroups.
TContactReadResult ReadContactFiles(TContactSource source, const QString& path,
                                    const QString& groupsPath, bool withGroups);
