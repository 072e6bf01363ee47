#include "widgets/SecondaryDialog.h"

#include "config/Messages.h"

#include <QShowEvent>

SecondaryDialog::SecondaryDialog(QWidget* owner) : QDialog(owner) {}

void SecondaryDialog::done(int result)
{
    if (m_showing) {
        // Closed while FormShow waited for the database: exec() has no loop to end yet and
        // would wait on a hidden window for ever. Its loop closes the window instead.
        QMetaObject::invokeMethod(
            this, [this, result] { done(result); }, Qt::QueuedConnection);
        return;
    }
    FormClose();
    QDialog::done(result);
}

void SecondaryDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    m_showing = true;
    guarded([&] { FormShow(); });
    m_showing = false;
}
