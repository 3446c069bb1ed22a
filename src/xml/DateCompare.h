#pragma once

#include <QString>

// The value CompareAsDate orders a text by: a date and time in the given formats, or a date
// alone, as milliseconds; a text that does not convert counts as day 0 of the old date type
// (30 December 1899). A long sort converts each key once through this.
qint64 DateCompareValue(const QString& text, const QString& dateFormat, const QString& timeFormat);
