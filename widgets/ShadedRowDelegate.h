#pragma once

#include <QColor>
#include <QStyledItemDelegate>

// Result grids' alternate-row shading: a cell of an even-numbered row (2nd, 4th, ...
// counting from 1) that is not selected is painted on a pale blue background.
class ShadedRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static inline const QColor kShade{223, 239, 255};

    explicit ShadedRowDelegate(QObject* parent = nullptr);

    static bool isShaded(const QStyleOptionViewItem& option, const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
