#pragma once
// LumeoWindow: the frameless top-level window "lumeo" that shows the sprite window's back
// buffer. It is the sprite window's host: after each frame the render thread copies the
// drawn rectangle into a front image and asks for one update; paintEvent only blits that image.
// A background's non-key pixels are its shape (setMask). Dragging outside the content rectangle
// moves the window by the global cursor (no window manager needed). The screen modes show the
// mode-size buffer full screen, scaled by nearest neighbour with the aspect kept, and map the
// mouse back. Mouse, keys that reach it, drops and state changes go to its WindowEvents.
//
// Threads: Present from the render thread (under the frame lock); everything else on the UI
// thread.

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "standalone-player/sprites/CSpriteWindow.h"

namespace tn::lumeo {

// Mouse messages as the handlers number them (the system's window messages).
enum MouseMessage {
    kMouseMove = 0x200,
    kLeftDown = 0x201,
    kLeftUp = 0x202,
    kLeftDouble = 0x203,
    kRightDown = 0x204,
    kRightUp = 0x205,
    kRightDouble = 0x206,
};

// What the window reports; coordinates are the back buffer's.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    // kLeftDown / kRightDown, with doubleClick for the second press of a double click.
    virtual void MousePress(int message, int x, int y, bool doubleClick) = 0;
    virtual void MouseMove(int x, int y) = 0;
    virtual void MouseRelease(int message, int x, int y) = 0;
    // Files dropped (program texts, CP949; names CP949 cannot hold are left out).
    virtual void FilesDropped(const std::vector<std::string>& paths, bool shift) = 0;
    // Minimised (true) or restored (false).
    virtual void Minimised(bool minimised) = 0;
    // The window's close was asked for.
    virtual void CloseAsked() = 0;
    // Shown (once the mapped window has painted a frame) or hidden.
    virtual void VisibilityChanged(bool visible) = 0;
};

class LumeoWindow : public QWidget, public SpriteWindowHost {
public:
    LumeoWindow(CSpriteWindow& sprites, WindowEvents& events);
    ~LumeoWindow() override;

    // SpriteWindowHost.
    void Present(const CSurface& back, const ClipRect& rect) override;
    void Reshape(int width, int height, const std::vector<ShapeRun>& shape) override;
    bool SetDisplayMode(int width, int height) override;

    // The size of the back buffer the window shows (the window's own size in mode 0).
    QSize BufferSize() const { return bufferSize_; }
    bool FullScreenMode() const { return fullScreen_; }
    // Where a point of the back buffer is on the screen, and back.
    QPoint ToGlobal(int x, int y) const;
    QPoint FromGlobal(const QPoint& global) const;
    void SetTopMost(bool on);
    bool TopMost() const;

    // The cursor while a slider is dragged.
    void HideCursor(bool hide);
    void CaptureMouse(bool capture);
    void WarpCursor(int x, int y);

    // The front image as the window shows it (tests and screenshots).
    QImage Front() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Press(QMouseEvent* event, bool doubleClick);
    QPoint ToBuffer(const QPointF& local) const;
    // Where the buffer stands in the widget (full screen: scaled and centred).
    QRect Target() const;
    void ApplyShape();

    CSpriteWindow& sprites_;
    WindowEvents& events_;
    QSize bufferSize_;
    std::vector<ShapeRun> shape_;
    bool fullScreen_ = false;
    QRect windowedGeometry_;

    mutable std::mutex frontMutex_;
    QImage front_;  // RGB32, the buffer's size
    std::atomic<bool> updatePending_{false};
    bool shownReported_ = false;  // VisibilityChanged(true) on its way since the last show
    unsigned showSerial_ = 0;     // counts shows and hides: a late report of an older show is dropped

    // A drag of the window: the cursor's offset from the window's corner.
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace tn::lumeo
