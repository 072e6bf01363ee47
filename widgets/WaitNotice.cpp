#include "widgets/WaitNotice.h"

#include "data/CallHook.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <vector>

const QString kWaitNoticeText = QStringLiteral("Aguardando o servidor de banco de dados… (Esc cancela)");

namespace {

// A wait shorter than this leaves the windows' look alone: no flash of grey per call.
constexpr std::chrono::milliseconds kQuietStart(200);

// The window that was active when the running wait began (the notice goes on it).
QPointer<QWidget> g_activeAtWait;

// While a call waits on the interface thread: the windows shown when it began are
// disabled, so they paint but take no input and no handler of theirs starts another
// action midway; a window opened meanwhile is not disabled. Esc typed on one of them
// gives the wait up. A Close of one of them is held only until the wait has been given up
// for it, and then done.
class WaitingWindows final : public QObject
{
public:
    explicit WaitingWindows(std::function<void()> giveUp) : m_giveUp(std::move(giveUp))
    {
        m_active = QApplication::activeWindow();
        g_activeAtWait = m_active;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            const Qt::WindowType type = top->windowType();
            if (top->isVisible() && top->isEnabled() && type != Qt::ToolTip && type != Qt::Desktop)
                m_windows.push_back({top, top->focusWidget()});
        }
        for (const Window& w : m_windows)
            w.widget->setUpdatesEnabled(false);
        m_quietStart.setSingleShot(true);
        connect(&m_quietStart, &QTimer::timeout, this, &WaitingWindows::resumePainting);
        m_quietStart.start(kQuietStart);
        // Deactivated before it is disabled, the focus leaves its field as it does for a
        // message box (ActiveWindowFocusReason), which no handler takes for the guard
        // leaving the field; disabled with the focus in it, the field would lose it as if
        // the guard had moved on.
        if (m_active)
            QApplication::setActiveWindow(nullptr);
        for (const Window& w : m_windows) {
            w.widget->installEventFilter(this);
            w.widget->setEnabled(false);
        }
    }

    ~WaitingWindows() override
    {
        for (const Window& w : m_windows) {
            if (!w.widget)
                continue;
            w.widget->removeEventFilter(this);
            w.widget->setEnabled(true);
        }
        // The field the guard was in gets the focus back, without an exit or entry of
        // another field in between.
        for (const Window& w : m_windows) {
            if (w.widget && w.focus && w.focus->window() == w.widget && !w.widget->focusWidget())
                w.focus->setFocus(Qt::ActiveWindowFocusReason);
        }
        // Unless another window (or program) took the activation meanwhile.
        if (m_active && m_active->isVisible() && !QApplication::activeWindow() && m_active->windowHandle() &&
            m_active->windowHandle()->isActive())
            QApplication::setActiveWindow(m_active);
        resumePainting();
        g_activeAtWait = nullptr;
        for (const QPointer<QWidget>& window : m_closeAfter) {
            if (window)
                QTimer::singleShot(0, window.data(), [window] { window->close(); });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride: // a window system key comes as this first
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
                return false; // a disabled window drops it
            m_giveUp();
            return true;
        case QEvent::Close:
            if (auto* window = qobject_cast<QWidget*>(watched)) {
                m_closeAfter.push_back(window);
                event->ignore();
                m_giveUp();
                return true;
            }
            return false;
        case QEvent::ChildPolished: {
            // A window opened meanwhile on a disabled one would be disabled with it.
            auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
            if (child && child->isWindow() && !isWaiting(child))
                child->setEnabled(true);
            return false;
        }
        default:
            return false;
        }
    }

private:
    struct Window
    {
        QPointer<QWidget> widget;
        QPointer<QWidget> focus;
    };

    bool isWaiting(const QWidget* widget) const
    {
        for (const Window& w : m_windows) {
            if (w.widget == widget)
                return true;
        }
        return false;
    }

    void resumePainting()
    {
        m_quietStart.stop();
        for (const Window& w : m_windows) {
            if (w.widget && !w.widget->updatesEnabled()) {
                w.widget->setUpdatesEnabled(true);
                w.widget->repaint();
            }
        }
    }

    std::function<void()> m_giveUp;
    std::vector<Window> m_windows;
    QPointer<QWidget> m_active;
    std::vector<QPointer<QWidget>> m_closeAfter;
    QTimer m_quietStart;
};

} // namespace

void installWaitNotice()
{
    db::setWaitHook([](std::function<void()> giveUp) -> std::function<void()> {
        auto windows = std::make_shared<WaitingWindows>(std::move(giveUp));
        return [windows]() mutable {
            windows.reset();
        };
    });
    db::setWaitNotice([]() -> std::function<void()> {
        QWidget* window = QApplication::activeModalWidget();
        if (!window)
            window = g_activeAtWait;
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
        // Its own colours: the window's style sheet must not make it see-through, nor the
        // disabled window grey it out.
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
