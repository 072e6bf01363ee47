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

    // Every row: a source that reads its rows as they are asked for reads them all.
    virtual int rowCount() const = 0;
    // Whether the row exists, reading no further than it.
    virtual bool hasRow(int row) const { return row < rowCount(); }
    virtual int columnIndex(const QString& name) const = 0; // -1 when absent
    virtual QVariant value(int row, int column) const = 0;
    // A picture column's bytes, asked for once, when its page is laid out; empty when the
    // rows are gone.
    virtual QByteArray bytes(int row, int column) const = 0;
    // The rows before `end` are laid out: nothing more is asked of them, so a source may
    // let their values go.
    virtual void laidOut(int end) const { (void)end; }
};

} // namespace reports
