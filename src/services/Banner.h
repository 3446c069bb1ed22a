#pragma once

#include <memory>

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringView>

#include "engine/Transport.h"

class TKonfiguracja;

// Which banner a window shows: the main window's strip at the top, the compose window's column
// at the right edge, the contacts window's line at the bottom.
enum class TBannerKind { Banner, Skyscraper, Line };

// The value of "typ" in the banner address.
QString BannerKindName(TBannerKind kind);

// What the first lines of a banner page say about it.
struct TBannerCheck {
    bool Valid = false;
    int Width = 0;
    int Height = 0;
};

// A banner page has at least three lines: a first line starting "<!-- #B", a second line that is
// one element with "v", "w" and "h" (attributes or child values; "v" = "1" shows the banner,
// width and height in pixels, empty or unreadable = 0), then the banner itself. Anything else
// is not a banner.
TBannerCheck CheckBannerPage(QStringView page);
// The page without its two heading lines: what the banner area shows.
QString BannerContent(QStringView page);

// The address of a banner of the vendor's web server ("host" or "host:port") for a screen of
// that size; empty when no server is set.
QString BannerUrl(const QString& vendorServer, TBannerKind kind, QSize screen);

// The proxy of the profile's settings, for the program's own requests.
TProxySettings ConfiguredProxy(const TKonfiguracja& config);

// Fetches one banner page at a time through the plain HTTP client, with the vendor user agent.
class TBannerLoader : public QObject {
    Q_OBJECT
public:
    explicit TBannerLoader(QObject* parent = nullptr);
    ~TBannerLoader() override;

    // Starts loading; a load still under way is dropped without a report.
    void Load(const QString& url, const TProxySettings& proxy);
    // Drops the load under way, if any, without a report.
    void Cancel();
    bool InFlight() const;
    const QString& Url() const { return m_url; }

Q_SIGNALS:
    // A page came back (with any content): its text and what its heading says.
    void PageLoaded(const TBannerCheck& check, const QString& page);
    // The server could not be reached or answered with an error status.
    void LoadFailed();

private:
    void onDone(const THttpResponse& response);

    std::unique_ptr<IHttpClient> m_client;
    QString m_url;
};
