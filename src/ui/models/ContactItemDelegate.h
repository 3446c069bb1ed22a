#pragma once

#include <functional>

#include <QPixmap>
#include <QStyledItemDelegate>

class TxdataNode;

// Draws a contact of the contacts window's list: the operator's logo at the left edge, the name
// beside it (bold for a VIP), and, while a group is chosen, a tinted background for members.
class TContactItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using TLogoOf = std::function<QPixmap(const TxdataNode* contact)>;

    TContactItemDelegate(TLogoOf logoOf, QObject* parent = nullptr);

    // The group whose members are tinted; empty for none.
    void SetGroup(const QString& groupName) { m_group = groupName; }
    const QString& Group() const { return m_group; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TLogoOf m_logoOf;
    QString m_group;
};

// The light grey of the address book's lists, and the tint of a chosen group's members.
QColor ContactListBackground();
QColor GroupMemberBackground();
