#pragma once

#include <functional>
#include <vector>

#include <QDate>
#include <QString>
#include <QStringList>

class TProfileContext;
class TxdataNode;

struct TComposeRecipient {
    QString Kraj;
    QString Numer;
};

// The multi-recipient list is unique by number: a later pair for a number replaces the earlier
// one in its place, and a pair with an empty country code removes it. An empty number adds
// nothing.
void AddRecipient(std::vector<TComposeRecipient>& list, const QString& kraj, const QString& numer);
// The recipients of a text file of numbers, one per line: every "+" is dropped; the text before
// the first space is the country code and the rest the number, or, without a space, the country
// code is "48" and the line the number. Lines where either part is empty are skipped.
std::vector<TComposeRecipient> RecipientsFromNumberFile(const QString& text);

// What the compose window holds when the user confirms it with "&OK".
struct TComposeInput {
    QString Kraj;    // country code field
    QString Numer;   // number field
    QString Bramka;  // the selected gateway's identifier; empty when none is selected
    // The account list's text; with UseManyAccounts the accounts of the several-accounts window.
    QStringList Uzytkownicy;
    bool UseManyAccounts = false;
    // "Wyślij do wielu": the recipients of the multi-recipient window.
    bool SendToMany = false;
    std::vector<TComposeRecipient> Recipients;
    // With SendToMany and UseManyAccounts: the several-accounts window for one gateway.
    std::function<QStringList(const TxdataNode* gateway)> ChooseManyAccounts;

    QString Nadawca;
    QString Dodatkowe;
    QString Tresc;  // line breaks as CR LF
    bool Termin = false;
    bool TerminBramka = false;
    bool TerminTimer = false;
    QDate TerminData;
    QString TerminGodzina;  // as the time edit shows it, "HH:mm"
    bool TylkoRaz = false;
    bool Flash = false;
    bool Unicode = false;
    bool Archiwizuj = true;
    bool ArchiwizujNaBramce = false;
    bool Zablokuj = false;
    bool Numeruj = true;
    bool Uzupelniaj = true;
    bool Kompresuj = false;

    // Edit mode: the queue record that "&OK" overwrites in place.
    TxdataNode* EditedRecord = nullptr;
};

enum class TComposeFailure {
    None,
    NoGateway,          // "Musisz wybrać bramkę!"
    NoCountry,          // empty country code: nothing happens, the window stays open
    Cancelled,          // the multi-recipient window was not confirmed
    EmptyText,          // "Musisz wpisać treść SMSa!"
    SenderMissing,      // "Musisz wypełnić pole nadawcy!"
    AccountMissing,     // "Musisz wybrać użytkownika!"
    AdditionalMissing,  // "Musisz wypełnić pole dodatkowe!"
    PartsRefused,       // the text cannot be cut into parts that fit the gateway
    NotSaved,           // the queue file could not be written
};

struct TComposeResult {
    bool Ok = false;
    TComposeFailure Failure = TComposeFailure::None;
    // The records written, in order, and their 1-based file positions.
    std::vector<TxdataNode*> Records;
    QList<int> Positions;
    // New message with "AutoWysylanie" on: the caller starts a send run.
    bool StartSendRun = false;
};

// "&OK" of the compose window: validates the message, gathers recipients, gateways and accounts,
// cuts the text into parts and writes one queue record per part, addressee and account (or
// overwrites the edited record), then saves the queue. Refusals go through the prompt boxes.
TComposeResult StoreComposedMessage(TProfileContext& context, const TComposeInput& input);
