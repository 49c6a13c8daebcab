#pragma once
// The script side of tn-host: what a web page's script does with automation objects, one
// line at a time. See main.cpp for the language.
//
// UI thread only (the objects it creates are apartment objects of this thread).

#include "platform/com/Dispatch.h"
#include "tools/tn-host/HostLoop.h"

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tn::host {

// What a script does to windows (with --qt). Handles are window ids; each call gives the
// text that follows "ok VERB ..." or "fail VERB ..." and whether it worked.
class WindowTools {
public:
    struct Outcome {
        bool ok;
        std::string text;
    };
    virtual ~WindowTools() = default;
    // A plain top-level window of the host; its handle, or 0.
    virtual int32_t hostWindow(const std::string& title, int x, int y, int width, int height) = 0;
    virtual Outcome state(int32_t window) = 0;
    // A close as the window manager asks for it.
    virtual Outcome sysclose(int32_t window) = 0;
    // What the screen shows at a client point of the window.
    virtual Outcome pixel(int32_t window, int x, int y) = 0;
    virtual Outcome screenshot(int32_t window, const std::string& file) = 0;
    // Files dropped at a client point, as a file manager drops them.
    virtual Outcome drop(int32_t window, int x, int y, const std::vector<std::string>& files) = 0;
    // A mouse action (move, down, up, click, dblclick, rdown, rup, rclick, wheel) at a client
    // point, sent to the widget holding the mouse grab, else to the widget there.
    virtual Outcome mouse(int32_t window, const std::string& action, int x, int y, int delta) = 0;
    // A key (down, up, press) by its virtual-key code, to the focused widget of the window.
    virtual Outcome key(int32_t window, const std::string& action, int vk) = 0;
    // The host's timer `id` on the window every `ms` (0 kills it).
    virtual Outcome timer(int32_t window, uint32_t id, uint32_t ms) = 0;
};

class ScriptHost {
public:
    enum class Status { Go, BadLine, CreateFailed, WaitExpired };

    // `pageUrl`: play a web page at that address (objects get a site and must be safe for
    // scripting). `windows` may be null (no window commands).
    ScriptHost(std::ostream& out, HostLoop& loop, std::optional<std::string> pageUrl, WindowTools* windows = nullptr);
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // Runs one line; what it prints ends with a newline and is flushed.
    Status run(std::string_view line);
    // The first status other than Go of a line run from an event or a timer (those cannot end
    // the run where they happen, so the script's own loop ends it).
    Status stopped() const { return stopped_; }
    // Releases every object still held, newest first, and cancels pending "after" lines; the
    // host takes no events after it.
    void releaseAll();

    // Called by a sink for every event it receives, with the arguments in declaration order.
    void eventArrived(const std::string& object, const std::string& event, const std::vector<com::Variant>& args);
    void print(const std::string& line);

private:
    struct Object;
    Status create(const std::string& name, const std::string& target);
    Status call(std::string_view verb, const std::string& name, const std::string& member, std::string_view args);
    Status advise(const std::string& name);
    Status failSink(const std::string& name, const std::string& event, std::string_view rest);
    Status on(const std::string& name, const std::string& event, std::string_view line);
    Status after(std::string_view rest);
    Status window(std::string_view verb, std::string_view rest);
    Status wait(const std::string& name, const std::string& event, double seconds);
    Status release(const std::string& name);
    // Runs a line from an event or a timer.
    void runInside(const std::string& line);
    std::optional<std::vector<com::Variant>> arguments(std::string_view text, std::string& error) const;
    std::optional<com::Variant> lookup(std::string_view name) const;
    com::ComPtr<com::IDispatch> target(const std::string& name) const;
    com::HRESULT connect(const std::string& name, const com::GUID& events, com::IDispatch* sink);
    void bindObject(const std::string& name, com::ComPtr<com::IDispatch> object);
    void drop(const std::string& name);
    Status bad(const std::string& why);

    std::ostream& out_;
    HostLoop& loop_;
    std::optional<std::string> pageUrl_;
    WindowTools* windows_;
    std::map<std::string, Object> objects_;
    std::vector<std::string> order_;
    std::map<std::string, com::Variant> values_;
    std::map<std::string, int> arrived_;  // "object.Event" -> events not yet waited for
    std::map<std::string, std::vector<std::string>> handlers_;  // "object.Event" -> lines
    std::vector<std::vector<com::Variant>> eventArgs_;          // of the events being handled
    std::map<uint64_t, platform::EventLoop::Id> timers_;
    uint64_t nextTimer_ = 1;
    int depth_ = 0;  // lines running inside events and timers
    bool closing_ = false;
    Status stopped_ = Status::Go;
};

// The text in double quotes, with quotes, backslashes, tabs and line breaks escaped.
std::string quotedText(std::string_view utf8);

// The text in double quotes at the start of `text`, read as quotedText writes it, with `text`
// moved past the closing quote; nullopt when it is not closed.
std::optional<std::string> readQuoted(std::string_view& text);

// The value as the host prints it: numbers, raw booleans, "quoted text" (escaped), nullstr,
// empty, null, missing.
std::string formatValue(const com::Variant& value);

// Parses the literals of an argument list (separated by blanks or commas); nullopt with
// `error` set when one is not a literal. `$NAME` takes what `lookup` gives for NAME.
std::optional<std::vector<com::Variant>> parseArguments(
    std::string_view text, std::string& error,
    const std::function<std::optional<com::Variant>(std::string_view)>& lookup = {});

}  // namespace tn::host
