#pragma once

#include "printing/Layout.h"
#include "printing/PagedDocument.h"

#include <QDateTime>

#include <memory>

namespace db {
class Query;
}

namespace reports {

// Who is on site now: the open badges in the query's order (qryCrachasEmAberto);
// photographs are read from the query with their page's rows, when it is laid out.
Layout openBadgesLayout(const QDateTime& printedAt); // the roll call of who is on site
std::unique_ptr<PagedDocument> openBadgesReport(const db::Query& rows, const QDateTime& printedAt);

} // namespace reports
