#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

using THeaderList = QList<QPair<QByteArray, QByteArray>>;

// One HTTP request as a front door read it.
struct TWebRequest {
    QByteArray Method;
    // Without the query; repeated slashes collapsed.
    QByteArray Path;
    QByteArray Query;
    THeaderList Headers;
    QByteArray Body;
    bool Secure = false;

    // The first value of the header (name without regard to case), empty when absent.
    QByteArray Header(QByteArrayView name) const;
};

struct TWebResponse {
    int Status = 200;
    QByteArray ContentType;
    THeaderList Headers;
    QByteArray Body;
};
