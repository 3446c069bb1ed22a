#include "ui/models/LogoPictures.h"

#include <QDir>
#include <QFileInfo>

QPixmap TLogoPictures::Logo(const QString& fileName) const {
    if (fileName.isEmpty())
        return {};
    const auto cached = m_cache.constFind(fileName);
    if (cached != m_cache.constEnd())
        return *cached;
    // Only a plain file name of the picture directory: a name from a gateway file never
    // reaches elsewhere.
    QPixmap picture;
    if (QFileInfo(fileName).fileName() == fileName)
        picture.load(QDir(m_dir).filePath(fileName));
    m_cache.insert(fileName, picture);
    return picture;
}
