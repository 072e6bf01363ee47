#pragma once

#include "printing/Layout.h"
#include "printing/PagedDocument.h"

#include <memory>

namespace db {
class Query;
}

namespace reports {

// One visitor's history sheet, newest visit first (qryVisitasDoVisitante); photographs are
// read from the query with their page's rows, when it is laid out, so it stays open while
// pages are still to be laid out; a laid-out row lets its values go there.
Layout visitorSheetLayout(); // ppReportFichaDoVisitante
std::unique_ptr<PagedDocument> visitorSheet(db::Query& rows);

} // namespace reports
