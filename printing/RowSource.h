#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace reports {

// The rows a report is paginated from.
class RowSource
{
public:
    virtual ~RowSource() = default;

    virtual int rowCount() const = 0;
    virtual int columnIndex(const QString& name) const = 0; // -1 when absent
    virtual QVariant value(int row, int column) const = 0;
    // A picture column's bytes, asked for only when its page is drawn; empty when the
    // rows are gone.
    virtual QByteArray bytes(int row, int column) const = 0;
};

} // namespace reports
