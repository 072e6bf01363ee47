#pragma once

#include "printing/Layout.h"
#include "printing/PagedDocument.h"

#include <memory>

namespace db {
class Query;
}

namespace reports {

// One visitor's history sheet, newest visit first (qryVisitasDoVisitante); photographs are
// read from the query when their page is drawn, so it stays open while the document lives;
// a laid-out row keeps only its photograph there.
Layout visitorSheetLayout(); // ppReportFichaDoVisitante
std::unique_ptr<PagedDocument> visitorSheet(db::Query& rows);

} // namespace reports
