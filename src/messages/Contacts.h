#pragma once

#include <utility>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "store/ProfileContext.h"

class TKonfiguracja;
class TxdataNode;

// The old separate files, merged into the configuration once.
inline constexpr char kOldContactsFileName[] = "kontakty.xml";
inline constexpr char kOldGroupsFileName[] = "grupy.xml";

// The shortened display name: the first limit characters followed by "..", for a name longer
// than limit when shortening is on; otherwise the whole name.
QString ShortenName(const QString& name, bool shorten, int limit);

// The address book: "Kontakty" and "Grupy" of the configuration tree, saved with it. A contact
// belongs to a group when its "Grupy" holds a "Grupa" whose "Nazwa" is the group's name.
class TContacts : public QObject, public TProfileSubsystem {
    Q_OBJECT

public:
    TContacts();
    ~TContacts() override;

    // Merges "kontakty.xml" and "grupy.xml" when the configuration has no such lists yet (and
    // then saves the configuration at once), then attaches to the lists.
    void Load(TProfileContext& ctx) override;
    void Shutdown(TProfileContext& ctx) override;
    // Attaches to the lists of a configuration (created empty when missing), without merging.
    void Attach(TKonfiguracja& config);

    // Null while no profile is open.
    TxdataNode* ContactsRoot() const { return m_contacts; }
    TxdataNode* GroupsRoot() const { return m_groups; }
    int ContactCount() const;

    // Lookups return null when nothing matches; names compare exactly, case-sensitively.
    TxdataNode* FindContactByName(const QString& name) const;
    // The first contact with both this "Kraj" and this "Numer". Goes through an index of the
    // list, made again at the first lookup after any change of the contacts.
    TxdataNode* FindContactByNumber(const QString& country, const QString& number) const;

    // A new empty "Kontakt" at the end.
    TxdataNode* NewContact();
    // Appends a complete contact element (an import of the program's own export).
    TxdataNode* AppendContact(std::unique_ptr<TxdataNode> contact);
    // Tells the listeners about fields of a contact changed outside this class.
    void NotifyContactChanged(TxdataNode* contact);
    // Writes one value where the contact keeps it (its element, or its attribute for a contact
    // made by an import); a value it does not have yet becomes an attribute for "Kraj" and
    // "DomyslnaBramka" and an element otherwise. Tells nobody: call NotifyContactChanged after
    // the last change.
    static void SetContactValue(TxdataNode* contact, const QString& name, const QString& value);
    // Adds a contact with "Kraj", "Nazwa" and "Numer" as attributes. Nothing is added when one of
    // them is empty. A clash of names replaces the existing contact's country code and number
    // (without asking when replaceWithoutAsking is set, else after "Tak") and gives null, or asks
    // for another name and starts again with it (Cancel gives null).
    TxdataNode* AddContact(const QString& country, const QString& name, const QString& number,
                           bool replaceWithoutAsking);
    // Asks for name, country code and number and adds the contact; true when one was created.
    bool AskNewContact();
    // Asks for the default signature ("Podpis") of the named contact. False when the contact
    // does not exist or the prompt was cancelled.
    bool AssignContactSignature(const QString& name);
    // The catalogue entry named by the contact's "DomyslnaBramka", or null.
    static TxdataNode* ContactDefaultGateway(const TxdataNode* contact,
                                             const TxdataNode* catalogue);
    // ShortenName with "KrotkiKontakt" and "KrotkiKontaktLimit" of the configuration.
    QString ShortContactName(const QString& name) const;

    // Gives the contact a new name; false for an empty name or one another contact (or this
    // one) already has.
    bool RenameContact(TxdataNode* contact, const QString& newName);
    // Asks for the new name until it is free or the user cancels; true when renamed.
    bool AskRenameContact(TxdataNode* contact);
    // Tells ContactDeleted() and frees the contact. False for a node that is not a contact here.
    bool DeleteContact(TxdataNode* contact);
    // Deletes every contact, last first, each through DeleteContact().
    int DeleteAllContacts();

    TxdataNode* FindGroup(const QString& name) const;
    // The group of that name, created at the end of "Grupy" when missing.
    TxdataNode* GroupByName(const QString& name);
    // A new empty "Grupa" at the end.
    TxdataNode* NewGroup();
    // Asks for a group name and adds the group; warns about a name that exists. Null when
    // nothing was added.
    TxdataNode* AskAddGroup();
    // Frees the group; the contacts keep their copies of it. Warns when there is no such group.
    bool DeleteGroup(const QString& name);
    // Group names in "Grupy" order.
    QStringList GroupNames() const;
    // Contacts whose "Grupy" names the group, in contact order.
    QList<TxdataNode*> ContactsInGroup(const QString& name) const;

    // Appends a copy of the group element to the contact's "Grupy" unless one of that name is
    // there already.
    static void AddToGroup(TxdataNode* contact, const TxdataNode* group);
    // Removes the contact's first copy of that group.
    static void RemoveFromGroup(TxdataNode* contact, const TxdataNode* group);
    static bool InGroup(const TxdataNode* contact, const QString& groupName);
    // The names of the contact's group copies, in order.
    static QStringList ContactGroupNames(const TxdataNode* contact);
    // GroupByName and AddToGroup for every name.
    void AssignGroups(TxdataNode* contact, const QStringList& groupNames);
    // Replaces the contact's "Grupy" by one holding exactly these groups.
    void SetContactGroups(TxdataNode* contact, const QStringList& groupNames);

Q_SIGNALS:
    // Sent before a contact is freed: whoever holds it must let go of it now.
    void ContactDeleted(TxdataNode* contact);
    // A contact was appended at the end of the list (possibly still empty), and one's fields
    // or groups changed.
    void ContactAdded(TxdataNode* contact);
    void ContactChanged(TxdataNode* contact);
    // A group was added, named or deleted.
    void GroupsChanged();
    // The lists were attached to another configuration or let go of: read them again.
    void WasReset();

private:
    void migrate(TProfileContext& ctx, const QString& listName, const char* fileName);
    void forgetNumberIndex();

    // The first contact of every country code and number, as the list stood at m_indexedRevision.
    mutable QHash<std::pair<QString, QString>, TxdataNode*> m_byNumber;
    mutable const TxdataNode* m_indexedList = nullptr;
    mutable quint64 m_indexedRevision = 0;

    TKonfiguracja* m_config = nullptr;
    TxdataNode* m_contacts = nullptr;
    TxdataNode* m_groups = nullptr;
};
