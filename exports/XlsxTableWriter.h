#pragma once

#include "exports/PendingFile.h"
#include "exports/TableWriter.h"

#include <memory>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace exports {

// One worksheet through libxlsxwriter in constant-memory mode (rows streamed to disk,
// so a year of visits is not held twice): a bold header row with the panes frozen under
// it and a filter on it, each column its width, dates and times as spreadsheet dates
// with the formats dd/mm/yyyy and hh:mm:ss.
class XlsxTableWriter final : public TableWriter
{
public:
    XlsxTableWriter(const QString& path, const QString& sheetName, const QList<Column>& columns);
    ~XlsxTableWriter() override;

    void addRow(const QVariantList& values) override;
    void finish() override;

    // The first row of data is 1 (under the header); a sheet holds 1,048,576 rows.
    static constexpr unsigned kMaxRows = 1048576;

private:
    struct WorkbookFree
    {
        void operator()(lxw_workbook* workbook) const;
    };

    QList<Column> m_columns;
    PendingFile m_pending;
    std::unique_ptr<lxw_workbook, WorkbookFree> m_workbook;
    lxw_worksheet* m_sheet = nullptr; // owned by m_workbook
    lxw_format* m_date = nullptr;     // owned by m_workbook
    lxw_format* m_time = nullptr;
    unsigned m_row = 1;
};

} // namespace exports
