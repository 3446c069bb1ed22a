#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>

// The small pictures of the picture directory (operator and gateway logos), read once each.
class TLogoPictures {
public:
    explicit TLogoPictures(QString pictureDir) : m_dir(std::move(pictureDir)) {}

    // The picture of that file name; a null pixmap for an empty name or an unreadable file.
    QPixmap Logo(const QString& fileName) const;

private:
    QString m_dir;
    mutable QHash<QString, QPixmap> m_cache;
};
