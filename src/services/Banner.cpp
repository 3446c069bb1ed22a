/*
 * Recognises and fetches banner pages. CheckBannerPage reads the two heading lines (a marker line
 * and one element carrying v, w and h), BannerContent returns what follows them, and BannerUrl and
 * ConfiguredProxy give the address and proxy for TBannerLoader. The loader owns at most one HTTP
 * client; Load, Cancel and onDone release it and delete it later, so a reply from a dropped
 * request is never reported.
 */
#include "services/Banner.h"

#include <QList>

#include "engine/HttpClient.h"
#include "engine/Sender.h"
#include "store/Configuration.h"
#include "xml/Cp1250.h"
#include "xml/XmlErrors.h"
#include "xml/XmlNode.h"

namespace {

// The page's lines; a line break at the very end does not start another line.
QList<QStringView> PageLines(QStringView page, qsizetype wanted) {
    QList<QStringView> lines;
    qsizetype start = 0;
    // Stops after `wanted` lines, so only the heading is split however large the page; the start <
    // size test is why a final line break adds no empty line.
    while (start < page.size() && lines.size() < wanted) {
        qsizetype end = page.indexOf(u'\n', start);
        if (end < 0)
            end = page.size();
        QStringView line = page.sliced(start, end - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines.append(line);
        start = end + 1;
    }
    return lines;
}

int PixelValue(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Anything that is not a positive whole number, such as "", "abc" or "-5", gives 0.
    return ok && value > 0 ? value : 0;
}

QString PageText(const THttpResponse& response) {
    for (const auto& [name, value] : response.Headers) {
        // UTF-8 only when a Content-Type header names that charset in any letter case; every other
        // page goes through Cp1250::Decode.
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0 &&
            value.toLower().contains("charset=utf-8")) {
            return QString::fromUtf8(response.Body);
        }
    }
    return Cp1250::Decode(response.Body);
}

}  // namespace

QString BannerKindName(TBannerKind kind) {
    switch (kind) {
        case TBannerKind::Banner:
            return QStringLiteral("banner");
        case TBannerKind::Skyscraper:
            return QStringLiteral("skyscrapper");
        case TBannerKind::Line:
            return QStringLiteral("line1");
    }
    return {};
}

TBannerCheck CheckBannerPage(QStringView page) {
    const QList<QStringView> lines = PageLines(page, 3);
    if (lines.size() < 3 || !lines[0].startsWith(u"<!-- #B"))
        return {};
    const QString heading = lines[1].trimmed().toString();
    if (!heading.startsWith(u'<'))
        return {};
    TxdataNode element;
    try {
        element.LoadFromString(heading);
    } catch (const ExmlParseException&) {
        return {};
    }
    if (element.Name().isEmpty() || element.GetValue(QStringLiteral("v")) != u"1")
        return {};
    return {true, PixelValue(element.GetValue(QStringLiteral("w"))),
            PixelValue(element.GetValue(QStringLiteral("h")))};
}

QString BannerContent(QStringView page) {
    qsizetype start = 0;
    // Moves past the second line break: for "a\nb\nc" start becomes 2, then 4, giving "c"; with
    // fewer than two breaks the result is empty.
    for (int line = 0; line < 2 && start >= 0; ++line) {
        start = page.indexOf(u'\n', start);
        if (start >= 0)
            ++start;
    }
    return start < 0 ? QString() : page.sliced(start).toString();
}

QString BannerUrl(const QString& vendorServer, TBannerKind kind, QSize screen) {
    const QString host = vendorServer.trimmed();
    if (host.isEmpty())
        return {};
    return QStringLiteral("http://%1/kurinos/banner.php?wersja=184&typ=%2&uid=&w=%3&h=%4")
        .arg(host, BannerKindName(kind))
        .arg(screen.width())
        .arg(screen.height());
}

TProxySettings ConfiguredProxy(const TKonfiguracja& config) {
    TProxySettings proxy;
    if (config.ConfigBool(QStringLiteral("Proxy"))) {
        proxy.Host = config.ConfigString(QStringLiteral("ProxyHost"));
        proxy.Port = config.ConfigString(QStringLiteral("ProxyPort"));
        proxy.User = config.ConfigString(QStringLiteral("ProxyUser"));
        proxy.Password = config.ConfigString(QStringLiteral("ProxyPass"));
    }
    return proxy;
}

TBannerLoader::TBannerLoader(QObject* parent) : QObject(parent) {}

TBannerLoader::~TBannerLoader() {
    Cancel();
}

void TBannerLoader::Load(const QString& url, const TProxySettings& proxy) {
    // Dropping the previous client first keeps its late Done from being taken for this load.
    Cancel();
    m_url = url;
    m_client = std::make_unique<THttpClient>();
    m_client->SetProxy(proxy);
    connect(m_client.get(), &IHttpClient::Done, this, &TBannerLoader::onDone);
    THttpRequest request;
    request.Method = "GET";
    request.Url = url;
    request.UserAgent = VendorUserAgent();
    m_client->Start(request);
}

void TBannerLoader::Cancel() {
    if (!m_client)
        return;
    // Released before Abort so InFlight already reports false; disconnecting first keeps Abort
    // from reaching onDone, and deleteLater lets a client that is inside its own signal return
    // first.
    IHttpClient* client = m_client.release();
    disconnect(client, nullptr, this, nullptr);
    client->Abort();
    client->deleteLater();
}

bool TBannerLoader::InFlight() const {
    return m_client != nullptr;
}

void TBannerLoader::onDone(const THttpResponse& response) {
    // Aborted replies and replies after the client was released are not reported, which keeps the
    // no-report promise of Load and Cancel.
    if (response.Error == TTransportError::Aborted || !m_client)
        return;
    // The client goes once its own signal has returned.
    IHttpClient* client = m_client.release();
    disconnect(client, nullptr, this, nullptr);
    client->deleteLater();
    // Any status below 400, redirects included, counts as a page and goes to CheckBannerPage.
    if (response.Error != TTransportError::None || response.Status >= 400) {
        Q_EMIT LoadFailed();
        return;
    }
    const QString page = PageText(response);
    Q_EMIT PageLoaded(CheckBannerPage(page), page);
}
