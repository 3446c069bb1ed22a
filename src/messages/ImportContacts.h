#pragma once

#include <vector>

#include <QString>

#include "messages/ContactReaders.h"

class TContacts;

// The import window's two check boxes.
struct TContactImportOptions {
    // "Importuj grupy".
    bool Groups = true;
    // "Nadpisuj kontakty bez pytania".
    bool Overwrite = false;
};

struct TContactImportResult {
    bool Ok = true;
    // The earlier version's groups file was not chosen: nothing was imported, nothing shown.
    bool Cancelled = false;
    // The warning that was shown, and the line it is about (0 when none).
    QString Error;
    int ErrorLine = 0;
    // Records the source gave, and contacts created from them.
    int Read = 0;
    int Added = 0;
};

// Adds the records to the address book in order, asking through the prompts what to do about
// names that exist. Text sources go through AddContact and AssignGroups; our own export copies
// whole elements and replaces clashing contacts completely.
void ApplyContactRecords(TContacts& contacts, const std::vector<TContactRecord>& records,
                         const TContactImportOptions& options, TContactImportResult& result);

// What the import window does once its files are chosen: read the source, add what was read
// (up to a bad line) and show a failure with MyWarning. groupsPath is the earlier version's
// groups file; with groups on and no such file nothing is imported.
TContactImportResult ImportContacts(TContacts& contacts, TContactSource source, const QString& path,
                                    const QString& groupsPath,
                                    const TContactImportOptions& options);

// The same by the source's name in the import window; any other text (compared exactly) warns
// "Nieznane źródło!".
TContactImportResult ImportContacts(TContacts& contacts, const QString& sourceName,
                                    const QString& path, const QString& groupsPath,
                                    const TContactImportOptions& options);
