#include "compose/display/wheel_filter.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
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

}  // namespace

WheelTap::WheelTap(WheelTurn turn) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        filter_ = std::make_unique<WheelTaker>(std::move(turn));
        application->installEventFilter(filter_.get());
    }
}

WheelTap::~WheelTap() {
    if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr && filter_) {
        application->removeEventFilter(filter_.get());
    }
}

}  // namespace tandemreel
