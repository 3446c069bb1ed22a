/*
 * Header lookup compares names without regard to case, and the first match wins.
 */
#include "WebMessage.h"

QByteArray TWebRequest::Header(QByteArrayView name) const {
    for (const auto& [key, value] : Headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}
