#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include <functional>

// Result grids' alternate-row shading: a cell of an even-numbered row (2nd, 4th, ...
// counting from 1) that is not selected is painted on a pale blue background. A grid may
// single rows out (a visit open too long): those are painted on a pale red one instead.
class ShadedRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static inline const QColor kShade{223, 239, 255};
    static inline const QColor kAlert{255, 214, 204};

    explicit ShadedRowDelegate(QObject* parent = nullptr);

    static bool isShaded(const QStyleOptionViewItem& option, const QModelIndex& index);
    // Which rows are singled out; it reads what the rows already hold, never the database.
    void setAlert(std::function<bool(int row)> alert) { m_alert = std::move(alert); }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    std::function<bool(int row)> m_alert;
};
