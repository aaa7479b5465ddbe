#pragma once
// A window's outer rectangle (frame included), saved and restored exactly. The window
// manager adds the frame only after the window appears, so a size restored before the
// frame is known is applied again once it is; a rectangle that no screen shows is
// pulled back onto one.

#include <QList>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>

class QWidget;

// The available area of the window's screen (the primary one before it has one), in
// the toolkit's pixels: no window may ask for a minimum larger than this, or a user at
// a large scale cannot fit it on the screen.
QSize ScreenRoom(const QWidget* window);

class TWindowPlacement : public QObject {
    Q_OBJECT
public:
    explicit TWindowPlacement(QWidget* window);

    // The frame's widths around the client area as the window system reports them
    // (none until the window manager has framed the window); tests may replace it.
    std::function<QMargins()> FrameMargins;

    // What to save: the frame's top-left corner and the outer size.
    QRect Outer() const;
    // Applies a saved outer rectangle, pulled onto a screen, now and again when the
    // frame becomes known during the next moments.
    void Restore(const QRect& outer);
    // First start (nothing stored): the client area at clientSize, the framed window
    // centred on its screen's available area, now and again when the frame becomes
    // known (its size then comes on top of the client area, never off it). Wayland
    // places windows itself: there only the size is set.
    void Centre(const QSize& clientSize);
    // Where the window was put (by Restore or Centre) with the frame as it is now: the
    // window is where the program put it when Outer() equals this.
    QRect Placed() const;
    // Whether a restored size is still waiting for the frame.
    bool Waiting() const { return watch_.isActive(); }

    // outer, or outer moved (never resized) into one of the areas so that its title
    // band can be reached: unchanged when the band already lies on one of them.
    static QRect PullOntoScreens(const QRect& outer, const QList<QRect>& areas);
    // An outer size centred in area, kept inside it where it fits.
    static QPoint CentredIn(const QSize& outer, const QRect& area);

private:
    void Apply();
    void Watch();

    QWidget* window_;
    QRect outer_;
    QSize centredClient_; // valid: centring at this client size instead of outer_
    QMargins applied_;
    QTimer watch_;
    int watchesLeft_ = 0;
};
