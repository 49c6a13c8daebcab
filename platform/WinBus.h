#pragma once
// The window bus: top-level windows that other processes find by class and caption and send
// messages to (FindWindow, PostMessage, SendMessage, WM_COPYDATA, IsWindowVisible).
//
// A BusWindow listens on a Unix stream socket (0600) in WinBusFolder(), a private folder of
// the runtime folder; TAVENORA_HOME gives a test a bus of its own. The socket's file name is
// the escaped lower-case class, the process id and the window's handle, a random 64-bit
// value that is never reused. Closing the window removes the file; a process that ends
// without closing leaves it behind, and the first look-up that finds nobody listening
// removes it.
//
// One listener thread per process serves every window of the process: it answers INFO from
// the window's own state (so a window is found and its visibility polled while its UI thread
// is busy for seconds) and hands posted and sent messages to the window's UiDispatcher. Its
// clients are of our user only (others are refused), and one that sends nothing or garbage
// delays nobody.
//
// Wire format, both ways: a 40-byte little-endian header, then `length` bytes of payload.
//
//   0 "TNWB"  4 u16 version (1)  6 u16 op  8 u32 msg  12 u32 length
//  16 u64 wParam  24 i64 lParam  32 u64 dwData
//
// Requests: op 1 INFO, 2 POST, 3 SEND (for WM_COPYDATA: dwData and exactly cbData bytes of
// payload). The reply has op | 0x8000 and its result in lParam: for INFO the payload is
// "class\0caption", lParam the process id, dwData bit 0 the visible flag and wParam the
// window's creation time (CLOCK_MONOTONIC nanoseconds: the newest window wins a look-up);
// POST answers 1 once the message is queued; SEND answers the handler's result. One
// connection per call. Bad magic or version, or a length above 16 MiB, closes the
// connection.
//
// Class names, captions and payloads are bytes, passed on unchanged (CP949 in the main
// program); classes and captions match ASCII-case-insensitively, as the system's FindWindow.
// The bus gives no message a meaning.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Thread.h"

namespace tn::platform {

// A window's handle: its 64-bit id (0 is none). It can travel as a message's wParam.
using HWND = std::uint64_t;
using LRESULT = std::int64_t;

inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_ENDSESSION = 0x0016;
inline constexpr std::uint32_t WM_COPYDATA = 0x004A;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::uint64_t SC_MINIMIZE = 0xF020;
inline constexpr std::uint64_t SC_CLOSE = 0xF060;
inline constexpr std::uint64_t SC_RESTORE = 0xF120;
// The application range plus 0x7B: with wParam 1 the main program restores and shows itself.
inline constexpr std::uint32_t WM_SHOWMAIN = 0x807B;

// One message as a window's handler receives it.
struct BusMessage {
    std::uint32_t msg = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    // WM_COPYDATA: dwData, and the cbData bytes (valid during the handler only).
    std::uint64_t dwData = 0;
    std::string_view data;
    // Sent (the sender waits for the result) rather than posted.
    bool sent = false;
};

// A top-level window others can find. Create and destroy it on its dispatcher's UI thread;
// its handler runs there. setCaption, setVisible and the getters are for any thread.
class BusWindow {
public:
    // The result of a posted message is dropped. A handler that throws answers 0.
    using Handler = std::function<LRESULT(const BusMessage&)>;

    // Registers the window on the bus; check hwnd() (0 when it could not be, with errno in
    // lastError()). The dispatcher must outlive the window. A new window is not visible.
    BusWindow(std::string className, std::string caption, Handler handler,
              UiDispatcher& dispatcher = UiDispatcher::instance());
    // Leaves the bus: removes the file and, before it returns, ends every call still waiting
    // on this window (its senders see the window gone). Queued messages are dropped.
    ~BusWindow();
    BusWindow(const BusWindow&) = delete;
    BusWindow& operator=(const BusWindow&) = delete;

    HWND hwnd() const;
    int lastError() const { return lastError_; }
    const std::string& className() const;

    std::string caption() const;
    void setCaption(std::string caption);
    bool isVisible() const;
    void setVisible(bool visible);

    struct State;

private:
    std::shared_ptr<State> state_;
    int lastError_ = 0;
};

struct WindowInfo {
    HWND hwnd = 0;
    std::string className;
    std::string caption;
    pid_t pid = 0;
    bool visible = false;
};

// How a send ended: handled (the result is the handler's), no such window, or the window
// went away during the call (its process ended or it was closed); the last two return 0.
enum class SendResult { Done, NoWindow, WindowGone };

// The folder of the bus's sockets, made when missing; empty when no private folder can be had.
std::filesystem::path WinBusFolder();

// The newest window of that class (and caption, unless nullopt: any) that answers within the
// bound (1,000 ms each), skipping windows of this process when asked; 0 when none. Any
// thread.
HWND FindWindow(std::string_view className, std::optional<std::string_view> caption = {},
                bool excludeOwnProcess = false);
// The window's class, caption, process and visibility from its listener; nullopt when it
// does not answer within the bound. Any thread.
std::optional<WindowInfo> GetWindowInfo(HWND hwnd);
bool IsWindow(HWND hwnd);
bool IsWindowVisible(HWND hwnd);

// Queues the message for the window's handler; true once it is queued on the window's
// dispatcher, false when there is no such window. Any thread; one thread's posts and sends
// are handled in the order made.
bool PostMessage(HWND hwnd, std::uint32_t msg, std::uint64_t wParam = 0, std::int64_t lParam = 0);

// Runs the window's handler on its UI thread and returns its result, waiting as long as the
// handler takes. Sent from a window's own UI thread to that window, the handler runs
// directly; from any other thread of the process it is queued like another process's. The
// calling thread only waits (nothing is pumped): a handler must not send back to a window
// of a UI thread that is waiting in a send to it.
LRESULT SendMessage(HWND hwnd, std::uint32_t msg, std::uint64_t wParam = 0,
                    std::int64_t lParam = 0, SendResult* how = nullptr);
// WM_COPYDATA with dwData and the bytes as cbData/lpData.
LRESULT SendCopyData(HWND hwnd, std::uint64_t wParam, std::uint64_t dwData,
                     std::string_view bytes, SendResult* how = nullptr);

}  // namespace tn::platform
