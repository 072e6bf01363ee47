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
        return (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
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
        // Its own colours: the window's style sheet must not make it see-through.
        notice->setStyleSheet(QStringLiteral(
            "QLabel { background: #fff4c2; color: #1a1a1a; border: 1px solid #8a6d00; padding: 6px; }"));
        notice->adjustSize();
        notice->move(window->width() - notice->width() - 8, window->height() - notice->height() - 8);
        notice->show();
        notice->raise();
        return [notice] {
            delete notice.data();
        };
    });
}
