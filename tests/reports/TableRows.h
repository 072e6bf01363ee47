#pragma once

#include "printing/RowSource.h"

#include <QStringList>

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

// Rows held in memory, noting which rows and photographs the engine reads.
class TableRows : public reports::RowSource
{
public:
    TableRows(QStringList columns, std::vector<std::vector<QVariant>> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {}

    int rowCount() const override { return int(m_rows.size()); }
    int columnIndex(const QString& name) const override { return int(m_columns.indexOf(name)); }
    QVariant value(int row, int column) const override
    {
        if (gone)
            throw std::logic_error("a row was read after the rows were gone");
        rowsRead.insert(row);
        return m_rows.at(size_t(row)).at(size_t(column));
    }
    QByteArray bytes(int row, int column) const override
    {
        ++bytesReads;
        return value(row, column).toByteArray();
    }

    mutable int bytesReads = 0;
    mutable std::set<int> rowsRead;
    // Like a connection closed: any row asked for from now on throws.
    mutable bool gone = false;

private:
    QStringList m_columns;
    std::vector<std::vector<QVariant>> m_rows;
};
