/*
 * Keeps a window at its intended place while the frame around it is still unknown. Restore and
 * Centre record a target, Apply sets the window from it with the frame margins of that moment, and
 * a timer runs Watch to apply it again when those margins change. A valid centredClient_ selects
 * centring and an invalid one selects outer_, so both entry points set it before they call Apply.
 * The two static functions do the rectangle arithmetic without touching a window.
 */
#include "platform/widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// How long a restored size waits for the window manager's frame, in polls.
constexpr int kWatchIntervalMs = 25;
constexpr int kWatchPolls = 80; // two seconds
// The band at the top of a frame that holds the title bar, and how much of its width
// must show for the user to grab it.
constexpr int kTitleBand = 30;
constexpr int kGrabWidth = 100;

} // namespace

QSize ScreenRoom(const QWidget* window)
{
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // With no screen at all the widget size limit is returned, so bounding a size by it has no
    // practical effect.
    return screen ? screen->availableGeometry().size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

TWindowPlacement::TWindowPlacement(QWidget* window) : QObject(window), window_(window)
{
    FrameMargins = [this] {
        const QWindow* handle = window_->windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    };
    watch_.setInterval(kWatchIntervalMs);
    connect(&watch_, &QTimer::timeout, this, &TWindowPlacement::Watch);
}

QRect TWindowPlacement::Outer() const
{
    const QMargins frame = FrameMargins();
    // The size is built from FrameMargins, not taken from frameGeometry, so it adds exactly what
    // Apply takes off.
    return {window_->frameGeometry().topLeft(),
            window_->size().grownBy(frame)};
}

void TWindowPlacement::Centre(const QSize& clientSize)
{
    centredClient_ = clientSize;
    Apply();
    watchesLeft_ = kWatchPolls;
    watch_.start();
}

QPoint TWindowPlacement::CentredIn(const QSize& outer, const QRect& area)
{
    // QRect::center rounds down, hence the added pixel: 800x600 in a 1920x1080 area at 0,0 gives
    // 959 - 400 + 1 = 560 and 539 - 300 + 1 = 240. When the size does not fit, the outer max wins
    // and the top-left corner stays in the area.
    const QPoint centred = area.center() - QPoint(outer.width() / 2, outer.height() / 2) + QPoint(1, 1);
    return {std::max(area.left(), std::min(centred.x(), area.right() + 1 - outer.width())),
            std::max(area.top(), std::min(centred.y(), area.bottom() + 1 - outer.height()))};
}

void TWindowPlacement::Restore(const QRect& outer)
{
    centredClient_ = QSize();
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    outer_ = PullOntoScreens(outer, areas);
    Apply();
    watchesLeft_ = kWatchPolls;
    watch_.start();
}

QRect TWindowPlacement::Placed() const
{
    if (!centredClient_.isValid())
        return outer_;
    const QSize size = centredClient_.grownBy(FrameMargins());
    const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    // Here the window's current corner is reused, so a comparison with Outer() tests only the
    // size.
    if (!screen || QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return {Outer().topLeft(), size};
    return {CentredIn(size, screen->availableGeometry()), size};
}

void TWindowPlacement::Apply()
{
    // Kept so that Watch can tell when the frame has changed since.
    applied_ = FrameMargins();
    if (centredClient_.isValid()) {
        window_->resize(centredClient_);
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            return;
        const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
        if (screen)
            window_->move(CentredIn(centredClient_.grownBy(applied_), screen->availableGeometry()));
        return;
    }
    // The position is the frame's (a window's pos includes its frame); the size is
    // the client area's, so the frame's share comes off the outer size.
    window_->resize(outer_.size().shrunkBy(applied_));
    window_->move(outer_.topLeft());
}

void TWindowPlacement::Watch()
{
    // Polling goes on after a change, so margins that arrive in steps are each applied.
    if (FrameMargins() != applied_)
        Apply();
    if (--watchesLeft_ <= 0)
        watch_.stop();
}

QRect TWindowPlacement::PullOntoScreens(const QRect& outer, const QList<QRect>& areas)
{
    if (areas.isEmpty())
        return outer;
    const int band = std::min(kTitleBand, outer.height());
    const QRect title(outer.left(), outer.top(), outer.width(), band);
    for (const QRect& area : areas) {
        const QRect seen = title.intersected(area);
        // One area alone must show enough: a frame 800 wide at left -750 shows 50 pixels of a
        // screen starting at 0, fewer than 100, and is moved.
        if (seen.height() == band && seen.width() >= std::min(kGrabWidth, outer.width()))
            return outer;
    }
    // Into the area it overlaps most; the first (the primary screen) when none.
    QRect target = areas.first();
    qint64 best = 0;
    for (const QRect& area : areas) {
        const QRect common = outer.intersected(area);
        const qint64 size = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (size > best) {
            best = size;
            target = area;
        }
    }
    QRect pulled = outer;
    // std::clamp needs its limits in order, so the upper one never falls below target.left(). A
    // frame 800 wide at 1500 in an area 1920 wide from 0 goes to 1120.
    pulled.moveLeft(std::clamp(outer.left(), target.left(),
                               std::max(target.left(), target.right() + 1 - outer.width())));
    pulled.moveTop(std::clamp(outer.top(), target.top(),
                              std::max(target.top(), target.bottom() + 1 - outer.height())));
    return pulled;
}
