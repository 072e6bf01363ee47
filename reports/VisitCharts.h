#pragma once

#include "data/VisitCounts.h"
#include "printing/PagedDocument.h"

#include <QString>

#include <memory>

namespace reports {

// The charts of a period's visits as a document for the print preview: visits per hour
// of the day and per day on the first page, per locality on the next ones (up to
// kLocalitiesPerPage each). Built from counts already read; painting reads nothing.
// Drawn with Qt Charts, so it lives on the window's thread.
std::unique_ptr<PagedDocument> visitCharts(const VisitCounts& counts, const QString& periodText);

constexpr int kLocalitiesPerPage = 30;
// Up to this many days the days are bars with their dates under them; a longer period is
// a line over a date axis.
constexpr int kDayBarsAtMost = 31;

} // namespace reports
