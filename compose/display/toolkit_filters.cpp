#include "compose/display/toolkit_filters.h"

#include "compose/display/commands.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

#include <memory>
#include <utility>

namespace tandemreel {

namespace {

// Sees every event of the application first: a wheel event is kept from every widget.
class WheelTaker : public QObject {
public:
    explicit WheelTaker(WheelTurn turn) : turn_(std::move(turn)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) {
            return false;
        }
        // It reaches the window first, then the widget under the pointer: taken at the first.
        const auto* wheel = static_cast<const QWheelEvent*>(event);
        const QPoint global = wheel->globalPosition().toPoint();
        const QWidget* under = QApplication::widgetAt(global);
        // The picture is the scroll area's viewport, fitted to the picture shown.
        const auto* area = under != nullptr ? under->window()->findChild<QAbstractScrollArea*>() : nullptr;
        const int delta = wheel->angleDelta().y();
        if (area != nullptr && delta != 0) {
            const QWidget* picture = area->viewport();
            const QPointF at = picture->mapFromGlobal(global);
            if (picture->width() > 0 && picture->height() > 0) {
                turn_(at.x() / picture->width(), at.y() / picture->height(), delta);
            }
        }
        return true;
    }

private:
    WheelTurn turn_;
};

// The trigger a key press is, or -1 for a key bound to nothing that has no character.
int triggerOf(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_PageUp: return kKeyPageUp;
    case Qt::Key_PageDown: return kKeyPageDown;
    case Qt::Key_Home: return kKeyHome;
    case Qt::Key_End: return kKeyEnd;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kKeyTab;
    default: break;
    }
    const QString text = key.text();
    const int character = text.isEmpty() ? -1 : text.at(0).unicode();
    return character > 0 && character < 256 ? character : -1;
}

// Sees every key first: the toolkit's shortcuts are overridden, and every key is taken.
class KeyTaker : public QObject {
public:
    explicit KeyTaker(KeyPressed pressed) : pressed_(std::move(pressed)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
            return false;
        }
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepted, the key is not a shortcut: it comes as a key press instead.
            event->accept();
            return true;
        }
        const auto* key = static_cast<const QKeyEvent*>(event);
        if ((key->modifiers() & Qt::ControlModifier) != 0) {
            return true;  // the toolkit's shortcuts and its view's Ctrl keys: nothing
        }
        const int trigger = triggerOf(*key);
        if (trigger != -1) {
            pressed_(trigger);
        }
        return true;
    }

private:
    KeyPressed pressed_;
};

// A filter of the application's events, where the toolkit runs an application of its own.
template <typename Filter, typename Callback>
std::unique_ptr<QObject> installed(Callback callback) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return nullptr;
    }
    auto filter = std::make_unique<Filter>(std::move(callback));
    application->installEventFilter(filter.get());
    return filter;
}

void removed(std::unique_ptr<QObject> filter) {
    if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr && filter) {
        application->removeEventFilter(filter.get());
    }
}

}  // namespace

WheelTap::WheelTap(WheelTurn turn) : filter_(installed<WheelTaker>(std::move(turn))) {}

WheelTap::~WheelTap() { removed(std::move(filter_)); }

KeyTap::KeyTap(KeyPressed pressed) : filter_(installed<KeyTaker>(std::move(pressed))) {}

KeyTap::~KeyTap() { removed(std::move(filter_)); }

}  // namespace tandemreel
