#include "widgets/WaitNotice.h"

#include "data/CallHook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>

const QString kWaitNoticeText = QStringLiteral("Aguardando o servidor de banco de dados… (Esc cancela)");

void installWaitNotice()
{
    db::setCancelKey([](const QEvent* event) {
        return event->type() == QEvent::KeyPress &&
               static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
    });
    db::setWaitNotice([]() -> std::function<void()> {
        QWidget* window = QApplication::activeModalWidget();
        if (!window)
            window = QApplication::activeWindow();
        if (!window) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible()) {
                    window = top;
                    break;
                }
            }
        }
        if (!window)
            return {};
        // A child of the window, not a window of its own: no window manager, no focus.
        QPointer<QLabel> notice = new QLabel(kWaitNoticeText, window);
        notice->setObjectName(QStringLiteral("lblAguardandoServidor"));
        notice->setAccessibleName(kWaitNoticeText);
        notice->setAutoFillBackground(true);
        notice->setBackgroundRole(QPalette::ToolTipBase);
        notice->setForegroundRole(QPalette::ToolTipText);
        notice->setFrameShape(QFrame::Box);
        notice->setMargin(6);
        notice->adjustSize();
        notice->move(8, window->height() - notice->height() - 8);
        notice->show();
        notice->raise();
        return [notice] {
            delete notice.data();
        };
    });
}
