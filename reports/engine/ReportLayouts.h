#pragma once

#include "reports/engine/Layout.h"

#include <QDateTime>
#include <QString>

namespace reports {

// The layouts of the printed reports, in millimetres.
Layout periodLayout(const QString& periodText);      // ppReportVisitantePorPeriodo
Layout periodLocalityLayout();                       // ppReportVisitantePorPeriodoELocal
Layout visitorSheetLayout();                         // ppReportFichaDoVisitante
Layout openBadgesLayout(const QDateTime& printedAt); // the roll call of who is on site

} // namespace reports
