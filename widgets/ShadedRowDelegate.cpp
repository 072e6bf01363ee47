#include "widgets/ShadedRowDelegate.h"

#include <QStyle>

ShadedRowDelegate::ShadedRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

bool ShadedRowDelegate::isShaded(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    return index.isValid() && index.row() % 2 == 1 && !(option.state & QStyle::State_Selected);
}

// The style fills a cell's background brush before its text, so a shaded cell is laid
// out and drawn once; a long result is scrolled page by page and text layout is most of
// what a page costs.
void ShadedRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.isValid() && !(option->state & QStyle::State_Selected) && m_alert && m_alert(index.row()))
        option->backgroundBrush = kAlert;
    else if (isShaded(*option, index))
        option->backgroundBrush = kShade;
}
