#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include "ui/models/LogoPictures.h"

class TxdataNode;

// A list of the core's elements (countries, prefixes, operators, gateways, columns) in the order
// the caller gives, each with its text, the file name of its logo and the bold and struck-out
// marks the configuration window uses. It holds pointers into the profile's trees: whoever
// fills it refills it before an element is freed.
class TLogoListModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct TEntry {
        TxdataNode* Node = nullptr;
        QString Text;
        QString Logo;
        bool Bold = false;
        bool StrikeOut = false;
    };
    enum TRole { LogoRole = Qt::UserRole + 1 };

    explicit TLogoListModel(QObject* parent = nullptr);

    void Reset(std::vector<TEntry> entries);
    int Count() const { return static_cast<int>(m_entries.size()); }
    const TEntry& Entry(int row) const { return m_entries.at(static_cast<size_t>(row)); }
    TxdataNode* Node(int row) const;
    // -1 when the element is not listed.
    int RowOf(const TxdataNode* node) const;
    int RowOfText(const QString& text) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<TEntry> m_entries;
};

// Draws a row of a TLogoListModel: the row cleared, the logo at the left edge one pixel below
// the top, the text 18 pixels from the left and 2 below the top, bold or struck out as marked.
class TLogoItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    TLogoItemDelegate(const TLogoPictures& logos, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const TLogoPictures& m_logos;
};
