#pragma once

#include "printing/Layout.h"
#include "printing/PagedDocument.h"
#include "widgets/TableExport.h"

#include <QString>

#include <memory>

namespace db {
class Query;
}

namespace reports {

// The period reports of the reports window, paginated from an open query of the data
// module. Rows are read, their texts taken and their photographs read as pages are laid
// out, so the query must stay open with the same rows while pages are still to be laid
// out (once it is reopened or closed, those fail rather than end the report early or print
// blank photographs); pages laid out are drawn without it. A laid-out row lets its values
// go in the query: the report is the query's one reader.

Layout periodLayout(const QString& periodText); // ppReportVisitantePorPeriodo
Layout periodLocalityLayout();                  // ppReportVisitantePorPeriodoELocal

// Every visit of a period (qryVisitasPorData); periodText is the "Dê: ... a ..." line.
std::unique_ptr<PagedDocument> periodReport(db::Query& rows, const QString& periodText);
// The visits of a period to one locality (qryVisitasPorDataPorLocalidade).
std::unique_ptr<PagedDocument> periodLocalityReport(db::Query& rows);

// Both period reports' visits as a spreadsheet: every text the reports print, without
// photographs, entry and exit as dates and times.
QList<TableExport::Field> periodExportFields();

} // namespace reports
