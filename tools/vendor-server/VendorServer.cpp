/*
 * Serves the vendor's HTTP routes for one release. Handle accepts only GET and HEAD and dispatches
 * on path and query. Each route reads files under the directories in TVendorOptions. Update
 * packages are built per request by copying the listed files into a temporary tree and zipping it.
 * Usage reports are appended as tab-separated lines to top10.tsv under DataDir. Routes that serve
 * or record something report one line through the event callback given at construction.
 */
#include "VendorServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "services/Updater.h"
#include "store/ZipArchive.h"
#include "xml/Cp1250.h"

namespace {

TWebResponse Answer(int status, const QByteArray& type, const QByteArray& body) {
    TWebResponse response;
    response.Status = status;
    response.ContentType = type;
    response.Body = body;
    return response;
}

TWebResponse NotFound() {
    return Answer(404, "text/plain; charset=utf-8", "Nie ma takiej strony.\n");
}

// Sets *ok to whether the file opened; an unopened file gives an empty array, so callers must
// check ok to tell a missing file from an empty one.
QByteArray ReadAll(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

}  // namespace

// Returns the value of the first pair whose name equals key exactly, case included. A bare name
// such as "op" gives an empty value, and a missing key gives an empty string. '+' becomes a space
// before percent-decoding, so "a+b%2Bc" yields "a b+c".
QString QueryValue(const QByteArray& query, const QByteArray& key) {
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        if (name != key)
            continue;
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        value.replace('+', ' ');
        return Cp1250::Decode(QByteArray::fromPercentEncoding(value));
    }
    return {};
}

TVendorServer::TVendorServer(TVendorOptions options, TEvent event)
    : m_options(std::move(options)), m_event(std::move(event)) {}

QString TVendorServer::ReportsFile() const {
    return QDir(m_options.DataDir).filePath(QStringLiteral("top10.tsv"));
}

QString TVendorServer::MailDir() const {
    return QDir(m_options.DataDir).filePath(QStringLiteral("poczta"));
}

// HEAD runs the same route as GET, and the front door drops the body. Paths arrive with repeated
// slashes collapsed, so "//kurinos//update.php" reaches the update route.
TWebResponse TVendorServer::Handle(const TWebRequest& request) {
    if (request.Method != "GET" && request.Method != "HEAD")
        return Answer(405, "text/plain; charset=utf-8", "Tylko GET.\n");
    const QByteArray& path = request.Path;
    // Any op other than list or get, including none, gives 404.
    if (path == "/kurinos/update.php") {
        const QString op = QueryValue(request.Query, "op");
        if (op == u"list")
            return updateList();
        if (op == u"get")
            return updatePackage(QueryValue(request.Query, "pliki"));
        return NotFound();
    }
    if ((path == "/kurinos/" || path == "/kurinos") &&
        QueryValue(request.Query, "id") == u"changelog")
        return changelog();
    if (path == "/kurinos/banner.php")
        return banner(QueryValue(request.Query, "typ"));
    if (path == "/kurinos/top10.php")
        return usageReport(request);
    if (path == "/kurinos/top10-list")
        return fileList(ReportsFile(), "text/plain; charset=utf-8");
    // The *.eml names in MailDir are sorted by name, one per line; a missing directory gives an
    // empty 200 answer.
    if (path == "/kurinos/poczta-list") {
        QByteArray names;
        for (const QString& name :
             QDir(MailDir()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
            names += name.toUtf8() + '\n';
        return Answer(200, "text/plain; charset=utf-8", names);
    }
    return NotFound();
}

TWebResponse TVendorServer::updateList() const {
    bool ok = false;
    const QByteArray list =
        ReadAll(QDir(m_options.ReleaseDir).filePath(QStringLiteral("lista.txt")), &ok);
    if (!ok)
        return NotFound();
    m_event(QStringLiteral("lista"));
    return Answer(200, "text/plain; charset=windows-1250", list);
}

// Each '|'-separated name is mapped by ListedPathBelowProgramDir, copied from ReleaseDir/files
// into a temporary tree at the same relative path, and the tree is zipped. For
// "pliki=bin/a.exe|doc/b.txt" the event reads "paczka 2 plików". Both temporary directories are
// removed on return, after the bytes are read.
TWebResponse TVendorServer::updatePackage(const QString& files) const {
    const QString source = QDir(m_options.ReleaseDir).filePath(QStringLiteral("files"));
    QTemporaryDir tree;
    QTemporaryDir out;
    if (!tree.isValid() || !out.isValid())
        return Answer(500, "text/plain; charset=utf-8", "Brak miejsca.\n");
    const QStringList names = files.split(u'|', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return NotFound();
    for (const QString& nazwa : names) {
        const QString relative = ListedPathBelowProgramDir(nazwa);
        const QFileInfo file(QDir(source).filePath(relative));
        // An empty mapped path or a name that is not a regular file fails the whole request with
        // 404, so nothing partial is sent.
        if (relative.isEmpty() || !file.isFile())
            return NotFound();
        const QString target = tree.filePath(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite, so a name listed twice fails here with 500.
        if (!QFile::copy(file.filePath(), target))
            return Answer(500, "text/plain; charset=utf-8", "Nie można skopiować pliku.\n");
    }
    const QString zip = out.filePath(QStringLiteral("update.zip"));
    if (!ZipAddTree(zip, tree.path(), QString()).Ok)
        return Answer(500, "text/plain; charset=utf-8", "Nie można spakować plików.\n");
    bool ok = false;
    const QByteArray bytes = ReadAll(zip, &ok);
    m_event(QStringLiteral("paczka %1 plików").arg(names.size()));
    return Answer(200, "application/zip", bytes);
}

// A missing changelog.html still answers 200, with a built-in page.
TWebResponse TVendorServer::changelog() const {
    bool ok = false;
    const QByteArray page =
        ReadAll(QDir(m_options.ReleaseDir).filePath(QStringLiteral("changelog.html")), &ok);
    if (ok)
        return Answer(200, "text/html; charset=utf-8", page);
    return Answer(200, "text/html; charset=utf-8",
                  "<html><head><title>Kurinos R2 - zmiany</title></head>"
                  "<body><h1>Zmiany w programie Kurinos R2</h1>"
                  "<p>Brak opisu zmian tego wydania.</p></body></html>\n");
}

TWebResponse TVendorServer::banner(const QString& kind) const {
    // Only these three kinds reach the file path, so the query cannot name any other file in
    // BannerDir.
    if (kind != u"banner" && kind != u"skyscrapper" && kind != u"line1")
        return NotFound();
    bool ok = false;
    const QByteArray page =
        ReadAll(QDir(m_options.BannerDir).filePath(kind + QStringLiteral(".html")), &ok);
    if (!ok)
        return NotFound();
    m_event(QStringLiteral("baner ") + kind);
    return Answer(200, "text/html; charset=windows-1250", page);
}

// Both ile and dl must parse as int, and a missing one is an empty string and fails. The text is
// stored as sent, not the parsed number, so "ile=07" is written as 07. Each report appends one
// line: local ISO time, version cut to 16 characters, ile, dl.
TWebResponse TVendorServer::usageReport(const TWebRequest& request) {
    const QString ile = QueryValue(request.Query, "ile");
    const QString dl = QueryValue(request.Query, "dl");
    bool ileOk = false;
    bool dlOk = false;
    ile.toInt(&ileOk);
    dl.toInt(&dlOk);
    if (!ileOk || !dlOk)
        return Answer(400, "text/plain; charset=utf-8", "Złe liczby.\n");
    // DataDir may not exist yet; creating it first lets the append-mode open succeed.
    QDir().mkpath(m_options.DataDir);
    QFile file(ReportsFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return Answer(500, "text/plain; charset=utf-8", "Nie można zapisać raportu.\n");
    const QString line = QStringLiteral("%1\t%2\t%3\t%4\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODate),
                                  QueryValue(request.Query, "wersja").left(16), ile, dl);
    file.write(line.toUtf8());
    m_event(QStringLiteral("raport ile=%1 dl=%2").arg(ile, dl));
    return Answer(200, "text/plain; charset=utf-8", "OK\n");
}

// A missing file gives 200 with an empty body, the same answer as an empty file.
TWebResponse TVendorServer::fileList(const QString& path, const QByteArray& type) const {
    bool ok = false;
    const QByteArray bytes = ReadAll(path, &ok);
    return Answer(200, type, bytes);
}
