#pragma once

#include "printing/Layout.h"
#include "printing/PagedDocument.h"

#include <QString>

#include <memory>

namespace db {
class Query;
}

namespace reports {

// The period reports of the reports window, paginated from an open query of the data
// module. Texts are taken when the document is made; photographs are read from the query
// only when their page is drawn, so the query must stay open with the same rows while the
// document lives (once it is reopened or closed, photographs print blank rather than wrong).

Layout periodLayout(const QString& periodText); // ppReportVisitantePorPeriodo
Layout periodLocalityLayout();                  // ppReportVisitantePorPeriodoELocal

// Every visit of a period (qryVisitasPorData); periodText is the "Dê: ... a ..." line.
std::unique_ptr<PagedDocument> periodReport(const db::Query& rows, const QString& periodText);
// The visits of a period to one locality (qryVisitasPorDataPorLocalidade).
std::unique_ptr<PagedDocument> periodLocalityReport(const db::Query& rows);

} // namespace reports
