#include "widgets/SecondaryDialog.h"

#include "config/Messages.h"

#include <QShowEvent>

SecondaryDialog::SecondaryDialog(QWidget* owner) : QDialog(owner) {}

void SecondaryDialog::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void SecondaryDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        guarded([&] { FormShow(); });
}
