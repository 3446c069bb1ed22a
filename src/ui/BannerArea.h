#pragma once

#include <QTextBrowser>

#include "services/Banner.h"

class QWidget;
class TKonfiguracja;

// The banner area of a window: shows the vendor's banner page for its kind, fetched through the
// program's own HTTP client. The area only loads and shows; the window around it sizes it from
// the check reported with each page. Links open in the user's web browser; there is no context
// menu, no scroll bar and no reload.
class TBannerArea : public QTextBrowser {
    Q_OBJECT
public:
    explicit TBannerArea(QWidget* parent = nullptr);

    void SetKind(TBannerKind kind) { m_kind = kind; }
    TBannerKind Kind() const { return m_kind; }

    // Loads the banner from the vendor's web server of the configuration; false, with nothing
    // requested, when no server is set. A load under way is left to finish.
    bool Load(const TKonfiguracja& config);
    bool Loading() const { return m_loader.InFlight(); }
    // The address of the last load; empty before the first.
    const QString& Address() const { return m_loader.Url(); }
    // Drops a load under way and empties the area.
    void Stop();

    // Moves the window so that it lies fully on its screen's available area.
    static void KeepOnScreen(QWidget* window);

public Q_SLOTS:
    void reload() override {}

Q_SIGNALS:
    // A page came back; the check says whether it is a banner and its size.
    void Finished(const TBannerCheck& check);
    // The server could not be reached or answered with an error; the area is empty.
    void Failed();

protected:
    // Nothing is fetched from the banner but its text.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void onPageLoaded(const TBannerCheck& check, const QString& page);
    void onLinkClicked(const QUrl& link);

    TBannerKind m_kind = TBannerKind::Banner;
    TBannerLoader m_loader;
};
