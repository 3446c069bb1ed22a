/*
 * Holds a caller-supplied list of entries, each with a tree node, a text, a logo file name and two
 * marks. It serves them to views through the display, tool tip, font and logo roles.
 * TLogoItemDelegate paints the rows itself, takes the logo from the picture cache and merges only
 * the marks into the view's font. Lookups scan the list linearly and return -1 or null when
 * nothing matches.
 */
#include "ui/models/LogoListModel.h"

#include <algorithm>

#include <QFont>
#include <QPainter>

namespace {

constexpr int kTextLeft = 18;
constexpr int kTextTop = 2;
constexpr int kLogoTop = 1;
constexpr int kMinimumRowHeight = 18;

}  // namespace

TLogoListModel::TLogoListModel(QObject* parent) : QAbstractListModel(parent) {}

void TLogoListModel::Reset(std::vector<TEntry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

TxdataNode* TLogoListModel::Node(int row) const {
    // Out-of-range rows give null here, whereas Entry() goes through at().
    if (row < 0 || row >= Count())
        return nullptr;
    return m_entries[static_cast<size_t>(row)].Node;
}

int TLogoListModel::RowOf(const TxdataNode* node) const {
    if (!node)
        return -1;
    for (int row = 0; row < Count(); ++row) {
        if (m_entries[static_cast<size_t>(row)].Node == node)
            return row;
    }
    return -1;
}

int TLogoListModel::RowOfText(const QString& text) const {
    for (int row = 0; row < Count(); ++row) {
        // The first entry with equal text wins, and the comparison is case-sensitive.
        if (m_entries[static_cast<size_t>(row)].Text == text)
            return row;
    }
    return -1;
}

int TLogoListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant TLogoListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count())
        return {};
    const TEntry& entry = m_entries[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return entry.Text;
        case Qt::FontRole:
            // A font is returned only when a mark is set, so unmarked rows keep the view's font.
            if (entry.Bold || entry.StrikeOut) {
                QFont font;
                font.setBold(entry.Bold);
                font.setStrikeOut(entry.StrikeOut);
                return font;
            }
            return {};
        case LogoRole:
            return entry.Logo;
        default:
            return {};
    }
}

TLogoItemDelegate::TLogoItemDelegate(const TLogoPictures& logos, QObject* parent)
    : QStyledItemDelegate(parent), m_logos(logos) {}

void TLogoItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect,
                      option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
    // A null pixmap, such as one for an empty or unloadable file name, is skipped, and the row
    // shows only its text.
    const QPixmap logo = m_logos.Logo(index.data(TLogoListModel::LogoRole).toString());
    if (!logo.isNull())
        painter->drawPixmap(option.rect.left(), option.rect.top() + kLogoTop, logo);
    QFont font = option.font;
    const QVariant marked = index.data(Qt::FontRole);
    // Only bold and strike-out are taken from the model's font; the family and size stay those of
    // the view.
    if (marked.isValid()) {
        const QFont marks = marked.value<QFont>();
        font.setBold(marks.bold());
        font.setStrikeOut(marks.strikeOut());
    }
    painter->setFont(font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(option.rect.adjusted(kTextLeft, kTextTop, 0, 0),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    if (option.state & QStyle::State_HasFocus) {
        QPen pen(option.palette.color(QPalette::Text));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

QSize TLogoItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QFont font = option.font;
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int width = kTextLeft + metrics.horizontalAdvance(index.data().toString()) + 4;
    // The width assumes bold, so marking a row never clips its text. For example, a font 13 pixels
    // high gives 13 + 2 + 1 = 16, which is raised to the minimum of 18.
    return {width, std::max(kMinimumRowHeight, metrics.height() + kTextTop + 1)};
}
