#pragma once

#include "reports/engine/PagedDocument.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class QPagedPaintDevice;

namespace db {
class Query;
}

namespace reports {

// The printed reports, paginated from an open query of the data module. Texts are
// taken when the document is made; photographs are read from the query only when their
// page is drawn, so the query must stay open with the same rows while the document
// lives (once it is reopened or closed, photographs print blank rather than wrong).

// Every visit of a period (qryVisitasPorData); periodText is the "Dê: ... a ..." line.
std::unique_ptr<PagedDocument> periodReport(const db::Query& rows, const QString& periodText);
// The visits of a period to one locality (qryVisitasPorDataPorLocalidade).
std::unique_ptr<PagedDocument> periodLocalityReport(const db::Query& rows);
// One visitor's history sheet, newest visit first (qryVisitasDoVisitante).
std::unique_ptr<PagedDocument> visitorSheet(const db::Query& rows);
// Who is on site now: the open badges in the query's order (qryCrachasEmAberto).
std::unique_ptr<PagedDocument> openBadgesReport(const db::Query& rows, const QDateTime& printedAt);

// Paints pages fromPage..toPage (from 0; -1 for the last) onto a printer or PDF writer,
// one sheet each, at the document's paper size. Throws std::runtime_error with a
// message for the guard when the device cannot be painted, and passes on the error of a
// page that cannot be drawn (a photograph the database failed to give), after calling
// abandon while the device is still being painted (a printer aborts its job there).
void renderDocument(const PagedDocument& document, QPagedPaintDevice& device, int fromPage = 0,
                    int toPage = -1, const std::function<void()>& abandon = {});

// Saves the whole document as a PDF file. The file appears under its name only when
// complete; throws std::runtime_error with a message for the guard when the place cannot
// be written (missing folder, no permission, disk full).
void writePdf(const PagedDocument& document, const QString& path);

} // namespace reports
