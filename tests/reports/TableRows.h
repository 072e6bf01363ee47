#pragma once

#include "printing/RowSource.h"

#include <QStringList>

#include <set>
#include <utility>
#include <vector>

// Rows held in memory, counting which photographs the engine reads.
class TableRows : public reports::RowSource
{
public:
    TableRows(QStringList columns, std::vector<std::vector<QVariant>> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {}

    int rowCount() const override { return int(m_rows.size()); }
    int columnIndex(const QString& name) const override { return int(m_columns.indexOf(name)); }
    QVariant value(int row, int column) const override { return m_rows.at(size_t(row)).at(size_t(column)); }
    QByteArray bytes(int row, int column) const override
    {
        ++bytesReads;
        rowsRead.insert(row);
        return value(row, column).toByteArray();
    }

    mutable int bytesReads = 0;
    mutable std::set<int> rowsRead;

private:
    QStringList m_columns;
    std::vector<std::vector<QVariant>> m_rows;
};
