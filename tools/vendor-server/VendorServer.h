#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "WebMessage.h"

struct TVendorOptions {
    // Made by "kurinos-release build": lista.txt (the signed list) and files/.
    QString ReleaseDir;
    // banner.html, skyscrapper.html, line1.html: the pages of the three banner kinds.
    QString BannerDir;
    // Where usage reports (top10.tsv) and received mail (poczta/*.eml) are kept.
    QString DataDir;
};

// The vendor's web server: the update list and package of a release, the changelog page, the
// banner pages, and the usage reports (kept in a file and listed at /kurinos/top10-list).
class TVendorServer {
public:
    using TEvent = std::function<void(const QString& line)>;

    TVendorServer(TVendorOptions options, TEvent event);

    TWebResponse Handle(const TWebRequest& request);

    QString ReportsFile() const;
    QString MailDir() const;

private:
    TWebResponse updateList() const;
    TWebResponse updatePackage(const QString& files) const;
    TWebResponse changelog() const;
    TWebResponse banner(const QString& kind) const;
    TWebResponse usageReport(const TWebRequest& request);
    TWebResponse fileList(const QString& path, const QByteArray& type) const;

    TVendorOptions m_options;
    TEvent m_event;
};

// Query values decoded from percent-encoded windows-1250 ("+" is a space).
QString QueryValue(const QByteArray& query, const QByteArray& key);
