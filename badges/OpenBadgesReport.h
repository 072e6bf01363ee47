#pragma once

#include "config/StayLimit.h"
#include "printing/Layout.h"
#include "printing/PagedDocument.h"
#include "printing/RowSource.h"
#include "widgets/TableExport.h"

#include <QDateTime>

#include <memory>

namespace db {
class Query;
}

namespace reports {

// The column OverstayRows adds: "*" for a visit open longer than the limit, else empty.
inline const QString kOverstayColumn = QStringLiteral("ACIMA_DO_LIMITE");

// Rows with kOverstayColumn computed from each row's DATA_VISITA and HORA_VISITA against
// the server's clock read when the list was opened.
class OverstayRows : public RowSource
{
public:
    OverstayRows(std::unique_ptr<RowSource> rows, const QDateTime& serverNow, int limitHours);

    int rowCount() const override { return m_rows->rowCount(); }
    bool hasRow(int row) const override { return m_rows->hasRow(row); }
    int columnIndex(const QString& name) const override;
    QVariant value(int row, int column) const override;
    QByteArray bytes(int row, int column) const override { return m_rows->bytes(row, column); }
    void laidOut(int end) const override { m_rows->laidOut(end); }

    bool overstays(int row) const;

private:
    static constexpr int kOverstayIndex = 1 << 20; // past any real column

    std::unique_ptr<RowSource> m_rows;
    QDateTime m_serverNow;
    int m_limitHours;
    int m_date;
    int m_time;
};

// Who is on site now: the open badges in the query's order (qryCrachasEmAberto);
// photographs are read from the query with their page's rows, when it is laid out. A
// visit open longer than limitHours is marked "*", with the legend at the foot.
Layout openBadgesLayout(const QDateTime& printedAt, int limitHours = StayLimit::kDefaultHours);
std::unique_ptr<PagedDocument> openBadgesReport(const db::Query& rows, const QDateTime& printedAt,
                                                const QDateTime& serverNow, int limitHours);

// The list's columns as a spreadsheet, with the overstay mark.
QList<TableExport::Field> openBadgesExportFields(int limitHours);

} // namespace reports
