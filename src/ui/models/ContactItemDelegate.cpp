/*
 * Paints each contact row itself, in order: the background, the optional operator logo, the name
 * and the focus frame. Rows are sized by the name in bold, so a VIP's row needs no extra width.
 * Colours are written as window-system BGR numbers and converted by FromBgr.
 */
#include "ui/models/ContactItemDelegate.h"

#include <QPainter>

#include "messages/Contacts.h"
#include "ui/models/ContactListModel.h"
#include "xml/XmlNode.h"

namespace {

// Colours written as the window system's 0x00BBGGRR numbers.
QColor FromBgr(unsigned bgr) {
    // The low byte is red and the third byte is blue. For example, 0x00332211 gives red 0x11,
    // green 0x22 and blue 0x33.
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

constexpr unsigned kListBackground = 15724527;
constexpr unsigned kMemberTint = 13434879;
constexpr int kTextLeft = 18;
constexpr int kTextTop = 2;
constexpr int kItemHeight = 18;

}  // namespace

QColor ContactListBackground() {
    return FromBgr(kListBackground);
}

QColor GroupMemberBackground() {
    // The member colour is the background combined with the tint by bitwise AND, so no channel can
    // exceed the background's.
    return FromBgr(kListBackground & kMemberTint);
}

TContactItemDelegate::TContactItemDelegate(TLogoOf logoOf, QObject* parent)
    : QStyledItemDelegate(parent), m_logoOf(std::move(logoOf)) {}

void TContactItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto* contact =
        static_cast<const TxdataNode*>(index.data(TContactListModel::ContactRole).value<void*>());
    // A row without a contact pointer draws nothing, not even its background.
    if (!contact)
        return;
    // save() and restore() keep this row's font and pen changes from leaking into later rows.
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    QColor background = ContactListBackground();
    if (selected)
        background = option.palette.color(QPalette::Highlight);
    else if (!m_group.isEmpty() && TContacts::InGroup(contact, m_group))
        background = GroupMemberBackground();
    painter->fillRect(option.rect, background);
    if (m_logoOf) {
        const QPixmap logo = m_logoOf(contact);
        if (!logo.isNull())
            painter->drawPixmap(option.rect.left(), option.rect.top() + 1, logo);
    }
    QFont font = option.font;
    // Only the exact value "1" makes the name bold.
    font.setBold(contact->GetValue(QStringLiteral("VIP")) == QLatin1String("1"));
    painter->setFont(font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect text = option.rect.adjusted(kTextLeft, kTextTop, 0, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

QSize TContactItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Every row is measured in bold, so a VIP's wider name still fits. The height is never below
    // kItemHeight.
    return {kTextLeft + metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 4,
            qMax(kItemHeight, metrics.height() + kTextTop + 1)};
}
