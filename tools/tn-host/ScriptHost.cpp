/*
 * Runs a line-based script against COM automation objects. run() takes the verb off a line and
 * passes the rest to one method, whose Status is Go to carry on or the reason to stop. Objects are
 * kept in objects_ and other results in values_, and a name is in at most one of the two. Events
 * enter through EventSink and eventArrived(), which counts them for wait() and feeds stored lines
 * back to run() through runInside(); a failure there is kept in stopped_. On destruction
 * releaseAll() silences events first, then takes everything down.
 */
#include "tools/tn-host/ScriptHost.h"

#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/Events.h"
#include "platform/com/Site.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tn::host {

using namespace tn::com;

namespace {

ComModule g_module("tn-host");

std::string hex(HRESULT h)
{
    char buf[16];
    // The prefix, eight digits and the terminator take 11 of the 16 bytes.
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(h));
    return buf;
}

std::string utf8(const BStr& text) { return platform::utf16ToUtf8(text).value_or("?"); }

// Invalid UTF-8 gives an empty string here, without a report. parseArguments() converts quoted
// text itself, because there the failure has to become an error message.
BStr utf16(std::string_view text) { return platform::utf8ToUtf16(text).value_or(BStr()); }

bool isName(std::string_view s)
{
    // The casts matter: the character tests are undefined for negative values, which bytes of
    // non-ASCII text can be where char is signed. An empty name is refused before s[0] is read.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// The next word and what follows it.
std::string_view word(std::string_view& s)
{
    // Both the result and the shortened s are views into the caller's text, so neither may outlive
    // it. At the end of the text the result is empty, which callers use to detect a missing word.
    s = trim(s);
    size_t n = 0;
    while (n < s.size() && !std::isspace(static_cast<unsigned char>(s[n])))
        ++n;
    const std::string_view w = s.substr(0, n);
    s = trim(s.substr(n));
    return w;
}

// "object.Member" into its two names; the object may be "$NAME", a value that holds one.
bool splitMember(std::string_view text, std::string& object, std::string& member)
{
    // The split is at the first dot, so "a.b.c" gives the member "b.c", which isName() then
    // refuses. The $ stays in the object name, for target() to act on.
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return false;
    object = std::string(text.substr(0, dot));
    member = std::string(text.substr(dot + 1));
    return isName(!object.empty() && object[0] == '$' ? std::string_view(object).substr(1) : object) &&
           isName(member);
}

// Splits "ARGS -> NAME" (the arrow outside any text literal); false when what follows an
// arrow is not one name.
bool splitBinding(std::string_view& args, std::string& binding)
{
    // Without an arrow the result is true and binding stays empty. With 1 "a->b" -> x the arrow
    // inside the quotes is passed over, args becomes 1 "a->b" and binding becomes x.
    bool quoted = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // An escaped character is skipped whole, so that \" inside a text does not count as its
        // end.
        if (quoted && args[i] == '\\') {
            ++i;
            continue;
        }
        if (args[i] == '"')
            quoted = !quoted;
        else if (!quoted && args.substr(i, 2) == "->") {
            binding = std::string(trim(args.substr(i + 2)));
            args = trim(args.substr(0, i));
            return isName(binding);
        }
    }
    return true;
}

// What a failing sink answers for one event.
struct Failure {
    std::string event;
    HRESULT result;
    BStr text;
};

// A sink of one object's events: it prints them all, or, as a failing sink, fails one of them.
class EventSink final : public ComObject<EventSink, IDispatch> {
public:
    // The sink keeps a plain reference to the host, so it must not be called after the host is
    // gone; drop() unadvises each recorded connection for that reason. Without info events can
    // only be named by number.
    EventSink(ScriptHost& host, std::string object, const IID& events, ComPtr<ITypeInfo> info,
              std::optional<Failure> failure = std::nullopt)
        : ComObject(g_module), host_(host), object_(std::move(object)), events_(events), info_(std::move(info)),
          failure_(std::move(failure))
    {
    }

    HRESULT GetTypeInfoCount(unsigned* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    // Type queries are declined: the source of the events is expected to call Invoke() with a
    // dispatch id directly.
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const char16_t* const*, unsigned, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, Variant*, EXCEPINFO* excep,
                   unsigned*) override
    {
        // With no type information, or an id it does not know, the event is named by its number,
        // such as #5.
        BStr name;
        if (!info_ || FAILED(info_->GetDocumentation(id, &name)))
            name = utf16("#" + std::to_string(id));
        // A failing sink returns before eventArrived(), so it neither counts the event for wait()
        // nor runs handlers. Events other than the chosen one succeed silently.
        if (failure_) {
            if (utf8(name) != failure_->event)
                return S_OK;
            host_.print("failed " + object_ + "." + failure_->event + " hr=" + hex(failure_->result));
            if (excep) {
                excep->scode = failure_->result;
                excep->bstrSource = u"tn-host";
                excep->bstrDescription = failure_->text;
            }
            return failure_->result;
        }
        std::vector<Variant> args;
        // DISPPARAMS holds arguments last first. Walking down from cArgs restores the declared
        // order, so with two arguments rgvarg[1] becomes $arg1 and rgvarg[0] becomes $arg2.
        if (params)
            for (unsigned i = params->cArgs; i-- > 0;)
                args.push_back(params->rgvarg[i]);
        host_.eventArrived(object_, utf8(name), args);
        return S_OK;
    }

protected:
    // A connection point commonly asks a sink for the event interface itself. A dispatch-only
    // event interface has the layout of IDispatch, so the same pointer answers for it.
    void* queryExtra(const IID& iid) override { return iid == events_ ? static_cast<IDispatch*>(this) : nullptr; }

private:
    ScriptHost& host_;
    std::string object_;
    IID events_;
    ComPtr<ITypeInfo> info_;
    std::optional<Failure> failure_;
};

// Lines run from events and timers may run further events: a bound on the nesting.
constexpr int kMaxDepth = 8;

}  // namespace

// What the host must undo for one named object: each connection with the cookie that Unadvise
// needs, and whether a site was set. drop() does the undoing.
struct ScriptHost::Object {
    struct Connection {
        ComPtr<IConnectionPoint> point;
        DWORD cookie = 0;
    };
    ComPtr<IDispatch> object;
    std::vector<Connection> connections;
    bool sited = false;
};

std::string quotedText(std::string_view text)
{
    // One printed line per result: line breaks inside a text are escaped, as the parser reads them.
    std::string out = "\"";
    for (char c : text) {
        // The backslash is added here and the character itself by the last branch below, so a"b is
        // printed as "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}

// The caller must have seen the opening quote at text[0], as reading starts at 1. On success text
// is moved past the closing quote; when there is none, text is left as it was.
std::optional<std::string> readQuoted(std::string_view& text)
{
    std::string s;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"') {
            text.remove_prefix(i + 1);
            return s;
        }
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char e = text[++i];
            s += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            continue;
        }
        s += text[i];
    }
    return std::nullopt;
}

// Gives the printed form of a value. It is not a full inverse of parseArguments(): object, nothing
// and error(...) cannot be read back as literals, and a type without a case is printed as "?".
std::string formatValue(const Variant& v)
{
    switch (v.vt()) {
    case VT_EMPTY:
        return "empty";
    case VT_NULL:
        return "null";
    case VT_I2:
        return std::to_string(v.i2Val());
    case VT_I4:
        return std::to_string(v.i4Val());
    case VT_UI4:
        return std::to_string(v.ui4Val());
    case VT_BOOL:
        return std::to_string(int(v.boolVal()));
    case VT_R8: {
        char buf[32];
        // Fifteen significant digits print 0.1 as 0.1, where seventeen would show its binary
        // rounding. The longest such number, with sign and three-digit exponent, fits the buffer.
        std::snprintf(buf, sizeof buf, "%.15g", v.r8Val());
        return buf;
    }
    case VT_ERROR:
        return v.isMissing() ? "missing" : "error(" + hex(v.scode()) + ")";
    case VT_BSTR:
        return v.isNullBStr() ? "nullstr" : quotedText(utf8(v.bstrVal()));
    case VT_DISPATCH:
        return v.dispatchVal() ? "object" : "nothing";
    case VT_UNKNOWN:
        return v.unknownVal() ? "unknown" : "nothing";
    }
    return "?";
}

// Turns literals into values in script order. Without a lookup a $NAME is an error, which is how
// wait, failsink and hostwindow accept literals only. On failure error is set and the values read
// so far are discarded.
std::optional<std::vector<Variant>> parseArguments(
    std::string_view text, std::string& error, const std::function<std::optional<Variant>(std::string_view)>& lookup)
{
    std::vector<Variant> args;
    size_t i = 0;
    auto skip = [&] {
        // Spaces and commas separate alike and repeats collapse, so "1, 2", "1 2" and "1,,2" all
        // give two arguments; an omitted argument has to be written as missing.
        while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == ','))
            ++i;
    };
    for (skip(); i < text.size(); skip()) {
        if (text[i] == '"') {
            std::string_view rest = text.substr(i);
            const std::optional<std::string> s = readQuoted(rest);
            // rest is what readQuoted() left over, so the difference in length is the position
            // after the closing quote: for "ab" 1 that is 6 - 2 = 4.
            i = text.size() - rest.size();
            const auto wide = s ? platform::utf8ToUtf16(*s) : std::nullopt;
            if (!s || !wide) {
                error = s ? "text is not UTF-8" : "unclosed text";
                return std::nullopt;
            }
            args.emplace_back(*wide);
            continue;
        }
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != ',')
            ++end;
        const std::string token(text.substr(i, end - i));
        i = end;
        if (token[0] == '$') {
            std::optional<Variant> value;
            if (lookup && isName(std::string_view(token).substr(1)))
                value = lookup(std::string_view(token).substr(1));
            if (!value) {
                error = "no value " + token;
                return std::nullopt;
            }
            args.push_back(std::move(*value));
        } else if (token == "true" || token == "false") {
            args.push_back(Variant::boolean(token == "true"));
        } else if (token == "null") {
            args.push_back(Variant::null());
        } else if (token == "empty") {
            args.emplace_back();
        } else if (token == "nullstr") {
            args.push_back(Variant::nullBStr());
        } else if (token == "missing") {
            args.push_back(Variant::missing());
        } else {
            // A number: an integer that fits a long, else a double.
            Variant number;
            if (FAILED(ChangeType(number, Variant(utf16(token)), VT_R8))) {
                error = "not a literal: " + token;
                return std::nullopt;
            }
            const double d = number.r8Val();
            // 42 becomes a long; 3000000000 is out of range and stays a double. A dot or exponent
            // also keeps the double, so 1.0 and 1e3 let a script choose that type on purpose. The
            // range test must come before the cast, which is undefined for values that do not fit.
            if (token.find_first_of(".eE") == std::string::npos && d >= -2147483648.0 && d <= 2147483647.0)
                args.emplace_back(int32_t(d));
            else
                args.push_back(number);
        }
    }
    return args;
}

// out and loop must outlive the host, because the destructor still uses the loop to remove timers.
// Without pageUrl no page is played; without windows the window commands are refused.
ScriptHost::ScriptHost(std::ostream& out, HostLoop& loop, std::optional<std::string> pageUrl, WindowTools* windows)
    : out_(out), loop_(loop), pageUrl_(std::move(pageUrl)), windows_(windows)
{
}

ScriptHost::~ScriptHost() { releaseAll(); }

void ScriptHost::print(const std::string& line)
{
    // Flushed line by line, so that a reader on a pipe sees each result when it happens and a
    // crash in an object loses none of the lines before it.
    out_ << line << '\n';
    out_.flush();
}

ScriptHost::Status ScriptHost::bad(const std::string& why)
{
    print("bad line: " + why);
    return Status::BadLine;
}

// Called for script lines and again, nested, for lines stored by on and after. Blank lines and
// lines starting with # do nothing. Each branch checks the form of its words before acting, so a
// malformed line has no effect beyond its message.
ScriptHost::Status ScriptHost::run(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() == '#')
        return Status::Go;
    std::string_view rest = line;
    const std::string_view verb = word(rest);
    if (verb == "create") {
        const std::string name(word(rest));
        const std::string target(word(rest));
        if (!isName(name) || target.empty() || !rest.empty())
            return bad("create NAME PROGID|{CLSID}|MONIKER");
        return create(name, target);
    }
    if (verb == "call" || verb == "get" || verb == "put") {
        std::string name, member;
        if (!splitMember(word(rest), name, member))
            return bad(std::string(verb) + " NAME.Member ...");
        return call(verb, name, member, rest);
    }
    if (verb == "advise" || verb == "release") {
        const std::string name(word(rest));
        if (!isName(name) || !rest.empty())
            return bad(std::string(verb) + " NAME");
        return verb == "advise" ? advise(name) : release(name);
    }
    if (verb == "wait") {
        std::string name, event;
        // Events are counted and handled under the object's plain name, so the $NAME form that
        // call accepts is refused here and for on and failsink.
        if (!splitMember(word(rest), name, event) || name[0] == '$')
            return bad("wait NAME.Event SECONDS");
        std::string error;
        const auto seconds = parseArguments(rest, error);
        if (!seconds || seconds->size() != 1 || (seconds->front().vt() != VT_I4 && seconds->front().vt() != VT_R8))
            return bad("wait NAME.Event SECONDS");
        Variant asDouble;
        // Whole seconds arrive as a long and fractions as a double; after this both 2 and 0.5 are
        // read the same way.
        ChangeType(asDouble, seconds->front(), VT_R8);
        return wait(name, event, asDouble.r8Val());
    }
    if (verb == "on" || verb == "failsink") {
        std::string name, event;
        if (!splitMember(word(rest), name, event) || name[0] == '$')
            return bad(std::string(verb) + (verb == "on" ? " NAME.Event LINE" : " NAME.Event HRESULT \"text\""));
        // For on, rest is handed over unparsed: it is a whole script line that is only read when
        // the event arrives.
        return verb == "on" ? on(name, event, rest) : failSink(name, event, rest);
    }
    if (verb == "after")
        return after(rest);
    if (verb == "hostwindow" || verb == "state" || verb == "sysclose" || verb == "pixel" || verb == "screenshot" ||
        verb == "drop" || verb == "mouse" || verb == "key" || verb == "timer")
        return window(verb, rest);
    return bad("unknown command " + std::string(verb));
}

// Resolves a name written without its $. Event arguments come before values and objects, so inside
// an event a value named arg1 is hidden.
std::optional<Variant> ScriptHost::lookup(std::string_view name) const
{
    // Inside an event, $arg1... are its arguments.
    if (!eventArgs_.empty() && name.size() > 3 && name.substr(0, 3) == "arg" &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // The innermost event is last. Numbers count from 1, and one outside the list gives no
        // value instead of falling back to values_: with two arguments, $arg0 and $arg3 both fail.
        const auto& args = eventArgs_.back();
        const size_t n = std::strtoul(std::string(name.substr(3)).c_str(), nullptr, 10);
        return n >= 1 && n <= args.size() ? std::optional<Variant>(args[n - 1]) : std::nullopt;
    }
    if (auto v = values_.find(std::string(name)); v != values_.end())
        return v->second;
    if (auto o = objects_.find(std::string(name)); o != objects_.end())
        return Variant(o->second.object.get());
    return std::nullopt;
}

std::optional<std::vector<Variant>> ScriptHost::arguments(std::string_view text, std::string& error) const
{
    return parseArguments(text, error, [this](std::string_view name) { return lookup(name); });
}

ComPtr<IDispatch> ScriptHost::target(const std::string& name) const
{
    // A $ name must hold a dispatch pointer, so $arg1.Member works on an object passed to an event
    // without binding it first. A plain name is looked up among the objects only.
    if (!name.empty() && name[0] == '$') {
        const auto value = lookup(std::string_view(name).substr(1));
        return value && value->vt() == VT_DISPATCH ? ComPtr<IDispatch>(value->dispatchVal()) : nullptr;
    }
    auto it = objects_.find(name);
    return it == objects_.end() ? nullptr : it->second.object;
}

// Unlike a "-> NAME" binding, create refuses a name that already holds an object. A failure
// returns CreateFailed, which is not Go, whereas a failed call lets the script continue.
ScriptHost::Status ScriptHost::create(const std::string& name, const std::string& target)
{
    if (objects_.count(name))
        return bad(name + " exists already");
    ComPtr<IDispatch> object;
    HRESULT h;
    // The brace is tested before the colon, so only text that does not start with { is taken as a
    // moniker. What has neither is looked up as a ProgID.
    if (target.front() == '{') {
        const auto clsid = parseGuid(std::string_view(target));
        h = clsid ? CoCreateInstance(*clsid, CLSCTX_ALL, object) : CO_E_CLASSSTRING;
    } else if (target.find(':') != std::string::npos) {
        BIND_OPTS3 options;
        options.dwClassContext = CLSCTX_LOCAL_SERVER;
        h = CoGetObject(utf16(target), &options, IDispatch::kIid, object.putVoid());
    } else {
        CLSID clsid;
        h = CLSIDFromProgID(std::string_view(target), &clsid);
        if (SUCCEEDED(h))
            h = CoCreateInstance(clsid, CLSCTX_ALL, object);
    }
    // A page scripts only objects that are safe for it, and gives them its site.
    bool sited = false;
    if (SUCCEEDED(h) && pageUrl_) {
        ComPtr<IObjectSafety> safety = object.as<IObjectSafety>();
        const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
        // The object has to accept both safety options for IDispatch, the interface the script
        // uses. One without IObjectSafety is refused, and the local reference is then the only one
        // the host held.
        h = safety ? safety->SetInterfaceSafetyOptions(IDispatch::kIid, both, both) : E_NOINTERFACE;
        if (FAILED(h)) {
            print("fail create " + name + " " + target + " hr=" + hex(h) + " error=\"not safe for scripting\"");
            return Status::CreateFailed;
        }
        if (ComPtr<IObjectWithSite> withSite = object.as<IObjectWithSite>()) {
            // The site is a temporary that lives only for this statement, so an object that wants
            // to keep it must take its own reference. sited makes drop() clear it again.
            withSite->SetSite(makePageSite(g_module, utf16(*pageUrl_)).get());
            sited = true;
        }
    }
    if (FAILED(h)) {
        print("fail create " + name + " " + target + " hr=" + hex(h));
        return Status::CreateFailed;
    }
    bindObject(name, object);
    // Set only now, because bindObject() is what makes the entry.
    objects_[name].sited = sited;
    print("ok create " + name + " " + target);
    return Status::Go;
}

// Replaces whatever the name stood for, object or value, which keeps it out of both maps at once.
// order_ records the order of binding, so that releaseAll() can go backwards.
void ScriptHost::bindObject(const std::string& name, ComPtr<IDispatch> object)
{
    if (objects_.count(name))
        drop(name);
    values_.erase(name);
    objects_[name].object = std::move(object);
    order_.push_back(name);
}

ScriptHost::Status ScriptHost::call(std::string_view verb, const std::string& name, const std::string& member,
                                    std::string_view argText)
{
    // Held for the call: a line run from an event inside it may release the name.
    const ComPtr<IDispatch> object = target(name);
    if (!object)
        return bad("no object " + name);
    std::string binding;
    if (!splitBinding(argText, binding))
        return bad("-> NAME");
    if (verb == "put" && !binding.empty())
        return bad("put NAME.Prop VALUE");
    std::string error;
    const auto args = arguments(argText, error);
    if (!args)
        return bad(error);
    if (verb == "put" && args->size() != 1)
        return bad("put NAME.Prop VALUE");
    const uint16_t flags = verb == "call" ? DISPATCH_METHOD : verb == "get" ? DISPATCH_PROPERTYGET : DISPATCH_PROPERTYPUT;

    // Error information belongs to the thread and outlives a call. Clearing it first ensures that
    // a description printed below was not left by an earlier failure.
    SetErrorInfo(nullptr);
    const DispatchCall result = invokeByName(object.get(), utf16(member), flags, *args);
    const std::string what = name + "." + member + " hr=" + hex(result.hr);
    if (FAILED(result.hr)) {
        std::string line = "fail " + what;
        // The error index counts from the last argument, as DISPPARAMS does, while the script
        // counts from the first. With three arguments, index 0 prints arg=3 and index 2 prints
        // arg=1.
        if (result.hr == DISP_E_TYPEMISMATCH || result.hr == DISP_E_OVERFLOW || result.hr == DISP_E_PARAMNOTOPTIONAL)
            line += " arg=" + std::to_string(args->size() - result.argErr);
        ComPtr<IErrorInfo> info;
        // S_FALSE, meaning no information was set, also counts as success, hence the comparison
        // with S_OK.
        if (GetErrorInfo(info.put()) == S_OK) {
            const ErrorRecord r = readErrorInfo(info.get());
            if (!r.description.empty())
                line += " error=" + formatValue(Variant(r.description));
        }
        // A control that checks the page it is on finds none unless the host plays one.
        if (result.hr == E_INVALIDARG && !pageUrl_ && object.as<IObjectWithSite>())
            line += " note=\"no page: the object has no page address to check; give one with --page-url URL\"";
        print(line);
        return Status::Go;  // a failed call goes on
    }
    std::string line = "ok " + what;
    if (result.result.vt() != VT_EMPTY)
        line += " ret=" + formatValue(result.result);
    print(line);
    if (!binding.empty()) {
        // An object is used as if created; anything else is a value for $NAME.
        ComPtr<IDispatch> bound;
        // A null object pointer is not bound but kept as a value, and so is an IUnknown that has
        // no IDispatch. bound holds its own reference before any drop, so "call a.Next -> a" can
        // replace a by what it returned.
        if (result.result.vt() == VT_DISPATCH && result.result.dispatchVal())
            bound = ComPtr<IDispatch>(result.result.dispatchVal());
        else if (result.result.vt() == VT_UNKNOWN && result.result.unknownVal())
            result.result.unknownVal()->QueryInterface(IDispatch::kIid, bound.putVoid());
        if (bound) {
            bindObject(binding, bound);
        } else {
            if (objects_.count(binding))
                drop(binding);
            values_[binding] = result.result;
        }
    }
    return Status::Go;
}

HRESULT ScriptHost::connect(const std::string& name, const GUID& events, IDispatch* sink)
{
    // Throws when the name is unknown, so callers look it up first.
    Object& o = objects_.at(name);
    ComPtr<IConnectionPoint> point;
    ComPtr<IConnectionPointContainer> container = o.object.as<IConnectionPointContainer>();
    HRESULT h = container ? container->FindConnectionPoint(events, point.put()) : E_NOINTERFACE;
    DWORD cookie = 0;
    if (SUCCEEDED(h))
        h = point->Advise(sink, &cookie);
    if (SUCCEEDED(h))
        o.connections.push_back({point, cookie});
    return h;
}

namespace {

// The event interface of an object and its type information.
HRESULT eventsOf(IDispatch* object, GUID& events, ComPtr<ITypeInfo>& info)
{
    // Success means that the event interface is known; info may still be null when the class has
    // no usable type information, and the sink then falls back to numbers.
    ComPtr<IProvideClassInfo2> classInfo = ComPtr<IDispatch>(object).as<IProvideClassInfo2>();
    const HRESULT h = classInfo ? classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events) : E_NOINTERFACE;
    if (SUCCEEDED(h)) {
        ComPtr<ITypeInfo> cls;
        if (SUCCEEDED(classInfo->GetClassInfo(cls.put())) && cls)
            cls->GetImplTypeInfo(IMPLTYPE_SOURCE, info.put());
    }
    return h;
}

}  // namespace

// wait and on depend on this: only a sink made here reports to eventArrived(). Advising twice adds
// a second sink, so each event delivered to both is printed and counted twice.
ScriptHost::Status ScriptHost::advise(const std::string& name)
{
    auto it = objects_.find(name);
    if (it == objects_.end())
        return bad("no object " + name);
    GUID events = GUID_NULL;
    ComPtr<ITypeInfo> eventInfo;
    HRESULT h = eventsOf(it->second.object.get(), events, eventInfo);
    if (SUCCEEDED(h)) {
        ComPtr<EventSink> sink(new EventSink(*this, name, events, eventInfo));
        h = connect(name, events, sink.get());
    }
    if (FAILED(h)) {
        print("fail advise " + name + " hr=" + hex(h));
        return Status::Go;
    }
    BStr eventsName;
    if (eventInfo)
        eventInfo->GetDocumentation(MEMBERID_NIL, &eventsName);
    print("ok advise " + name + " " + utf8(eventsName));
    return Status::Go;
}

ScriptHost::Status ScriptHost::failSink(const std::string& name, const std::string& event, std::string_view rest)
{
    const std::string code(word(rest));
    std::string error;
    const auto text = parseArguments(rest, error);
    char* end = nullptr;
    // Base 0 accepts 0x80004005 as well as its decimal form. The top bit must be set, since a
    // success code would not make the sink fail, and the upper limit matters where unsigned long
    // has 64 bits.
    const unsigned long value = std::strtoul(code.c_str(), &end, 0);
    if (code.empty() || *end || value > 0xFFFFFFFFul || !(value & 0x80000000ul) || !text || text->size() != 1 ||
        text->front().vt() != VT_BSTR)
        return bad("failsink NAME.Event HRESULT \"text\" (a failure code)");
    auto it = objects_.find(name);
    if (it == objects_.end())
        return bad("no object " + name);
    GUID events = GUID_NULL;
    ComPtr<ITypeInfo> eventInfo;
    HRESULT h = eventsOf(it->second.object.get(), events, eventInfo);
    if (SUCCEEDED(h)) {
        ComPtr<EventSink> sink(new EventSink(*this, name, events, eventInfo,
                                             Failure{event, hr(uint32_t(value)), text->front().bstrVal()}));
        h = connect(name, events, sink.get());
    }
    if (FAILED(h)) {
        print("fail failsink " + name + "." + event + " hr=" + hex(h));
        return Status::Go;
    }
    print("ok failsink " + name + "." + event);
    return Status::Go;
}

// Handlers are stored by name and not tied to an object: one can be set before the object exists
// and stays after its release. Several for one event run in the order they were added.
ScriptHost::Status ScriptHost::on(const std::string& name, const std::string& event, std::string_view line)
{
    if (trim(line).empty())
        return bad("on NAME.Event LINE");
    handlers_[name + "." + event].emplace_back(trim(line));
    print("ok on " + name + "." + event);
    return Status::Go;
}

ScriptHost::Status ScriptHost::after(std::string_view rest)
{
    const std::string ms(word(rest));
    char* end = nullptr;
    const unsigned long value = std::strtoul(ms.c_str(), &end, 10);
    // The first character must be a digit because strtoul itself would accept a sign or leading
    // space. The upper limit is one day in milliseconds.
    if (ms.empty() || !std::isdigit(static_cast<unsigned char>(ms[0])) || *end || value > 86400000ul || rest.empty())
        return bad("after MS LINE");
    // The callback needs to find its own entry, but the loop's timer id is known only after
    // addTimer() returns; this separate key exists before.
    const uint64_t key = nextTimer_++;
    const std::string line(rest);
    timers_[key] = loop_.loop().addTimer(uint32_t(value), false, [this, key, line] {
        // Removed before the line runs, so that timers_ holds just the timers still pending and
        // releaseAll() does not remove one that has fired.
        timers_.erase(key);
        runInside(line);
    });
    print("ok after " + ms);
    return Status::Go;
}

// Entry for lines from events and timers, which have no caller to take their Status. Once one has
// failed, later ones are skipped, and wait() sees stopped_ and gives up.
void ScriptHost::runInside(const std::string& line)
{
    if (closing_ || stopped_ != Status::Go)
        return;
    if (depth_ >= kMaxDepth) {
        stopped_ = bad("lines run from events nest deeper than " + std::to_string(kMaxDepth));
        return;
    }
    ++depth_;
    const Status s = run(line);
    --depth_;
    // The first failure is kept: a line nested inside this one may have set stopped_ already.
    if (s != Status::Go && stopped_ == Status::Go)
        stopped_ = s;
}

void ScriptHost::eventArrived(const std::string& object, const std::string& event, const std::vector<Variant>& args)
{
    if (closing_)
        return;
    const std::string key = object + "." + event;
    // Counted before the handlers run, so a wait inside a handler can consume this very event.
    ++arrived_[key];
    std::string line = "event " + key;
    for (const Variant& a : args)
        line += " " + formatValue(a);
    print(line);
    const auto handlers = handlers_.find(key);
    if (handlers == handlers_.end())
        return;
    const std::vector<std::string> lines = handlers->second;  // a handler may add handlers
    // A stack, because a handler's line may fire another event before it returns; popping gives
    // the outer event its own $arg values back.
    eventArgs_.push_back(args);
    for (const std::string& l : lines)
        runInside(l);
    eventArgs_.pop_back();
}

// Parses the window commands by one scheme: action if the verb has one, handle, numbers, then file
// names. Bad words give a bad line and stop the script; a command that was understood but failed
// prints fail and goes on.
ScriptHost::Status ScriptHost::window(std::string_view verb, std::string_view rest)
{
    if (!windows_)
        return bad(std::string(verb) + " needs --qt");
    std::string error;
    if (verb == "hostwindow") {
        const std::string name(word(rest));
        const auto box = parseArguments(rest, error);
        if (!isName(name) || !box || box->size() != 4 ||
            !std::all_of(box->begin(), box->end(), [](const Variant& v) { return v.vt() == VT_I4; }))
            return bad("hostwindow NAME X Y W H");
        const int32_t handle =
            windows_->hostWindow(name, (*box)[0].i4Val(), (*box)[1].i4Val(), (*box)[2].i4Val(), (*box)[3].i4Val());
        // Zero is the failure value, so $NAME is only ever set here to a nonzero handle.
        if (!handle) {
            print("fail hostwindow " + name);
            return Status::Go;
        }
        // The name may have held an object; dropping it keeps lookup() from finding two meanings.
        if (objects_.count(name))
            drop(name);
        values_[name] = Variant(handle);
        print("ok hostwindow " + name);
        return Status::Go;
    }
    // mouse ACTION HWND X Y [DELTA] and key ACTION HWND VK: the action first.
    std::string action;
    if (verb == "mouse" || verb == "key") {
        action = std::string(word(rest));
        static const std::vector<std::string> mouseActions = {"move", "down", "up", "click", "dblclick",
                                                              "rdown", "rup", "rclick", "wheel"};
        static const std::vector<std::string> keyActions = {"down", "up", "press"};
        const auto& known = verb == "mouse" ? mouseActions : keyActions;
        if (std::find(known.begin(), known.end(), action) == known.end())
            return bad(verb == "mouse" ? "mouse move|down|up|click|dblclick|rdown|rup|rclick|wheel HWND X Y [DELTA]"
                                       : "key down|up|press HWND VK");
    }
    // The handle, as written and as a number.
    const std::string handleText(word(rest));
    // Goes through arguments(), so both $w and a plain number work. error stays empty when the
    // word was read but is not one number, and the message then shows the word itself.
    const auto handle = arguments(handleText, error);
    Variant number;
    if (!handle || handle->size() != 1 || FAILED(ChangeType(number, handle->front(), VT_I4)))
        return bad(std::string(verb) + " HWND ...: " + (error.empty() ? "not a handle: " + handleText : error));
    const int32_t hwnd = number.i4Val();
    // Numbers, then file names (bare words or "text").
    std::vector<int> numbers;
    // How many numbers must follow the handle; state, sysclose and screenshot take none. The wheel
    // needs its delta as a third, which the other mouse actions do not accept.
    size_t wantNumbers = verb == "pixel" || verb == "drop" || verb == "timer" ? 2 : verb == "key" ? 1 : 0;
    if (verb == "mouse")
        wantNumbers = action == "wheel" ? 3 : 2;
    while (numbers.size() < wantNumbers) {
        const std::string n(word(rest));
        char* end = nullptr;
        const long v = std::strtol(n.c_str(), &end, 10);
        // The same limits hold for every number, so they also cap a timer at 100000 milliseconds.
        // Negative ones pass here, for coordinates left of or above the origin; timer refuses them
        // further down.
        if (n.empty() || *end || v < -100000 || v > 100000)
            return bad(std::string(verb) + ": not a coordinate: " + n);
        numbers.push_back(int(v));
    }
    std::vector<std::string> files;
    // Whatever is left is gathered as file names for all verbs, so that a surplus word, as in
    // "state $w 5", is caught by the check below.
    while (!rest.empty()) {
        if (rest.front() == '"') {
            std::optional<std::string> file = readQuoted(rest);
            if (!file)
                return bad("unclosed text");
            files.push_back(std::move(*file));
            rest = trim(rest);
        } else {
            files.emplace_back(word(rest));
        }
    }
    const bool wantFiles = verb == "screenshot" || verb == "drop";
    if (wantFiles ? files.empty() || (verb == "screenshot" && files.size() != 1) : !files.empty())
        return bad(std::string(verb) + ": wrong arguments");

    if (verb == "timer" && (numbers[0] < 0 || numbers[1] < 0))
        return bad("timer HWND ID MS");
    // Repeats the handle as the script wrote it, such as $w, because its number can differ from
    // run to run.
    std::string args = action.empty() ? handleText : action + " " + handleText;
    for (int n : numbers)
        args += " " + std::to_string(n);
    // The last branch takes drop without testing for it. A verb added to run() needs its own
    // branch here, or it would be treated as a drop and read numbers it may not have.
    WindowTools::Outcome outcome;
    if (verb == "state")
        outcome = windows_->state(hwnd);
    else if (verb == "sysclose")
        outcome = windows_->sysclose(hwnd);
    else if (verb == "pixel")
        outcome = windows_->pixel(hwnd, numbers[0], numbers[1]);
    else if (verb == "screenshot")
        outcome = windows_->screenshot(hwnd, files[0]);
    else if (verb == "mouse")
        outcome = windows_->mouse(hwnd, action, numbers[0], numbers[1], numbers.size() > 2 ? numbers[2] : 0);
    else if (verb == "key")
        outcome = windows_->key(hwnd, action, numbers[0]);
    else if (verb == "timer")
        outcome = windows_->timer(hwnd, uint32_t(numbers[0]), uint32_t(numbers[1]));
    else
        outcome = windows_->drop(hwnd, numbers[0], numbers[1], files);
    print(std::string(outcome.ok ? "ok " : "fail ") + std::string(verb) + " " + args +
          (outcome.text.empty() ? "" : " " + outcome.text));
    return Status::Go;
}

// Events are counted as they arrive, so one that came before the wait satisfies it at once. Each
// successful wait uses up one: after two events, two waits succeed and a third has to wait.
ScriptHost::Status ScriptHost::wait(const std::string& name, const std::string& event, double seconds)
{
    if (!objects_.count(name))
        return bad("no object " + name);
    const std::string key = name + "." + event;
    // 0.5 gives 500 ms, zero or less gives 0, and longer times are cut to one day, which also
    // keeps the conversion within 32 bits.
    const uint32_t ms = seconds <= 0 ? 0 : uint32_t(std::min(seconds * 1000.0, 86400000.0));
    const bool arrived =
        loop_.runUntil([&] { return arrived_[key] > 0 || stopped_ != Status::Go; }, ms) && arrived_[key] > 0;
    if (!arrived) {
        if (stopped_ != Status::Go)
            return Status::Go;  // the script's loop ends the run with that status
        print("timeout wait " + key);
        return Status::WaitExpired;
    }
    --arrived_[key];
    print("ok wait " + key);
    return Status::Go;
}

ScriptHost::Status ScriptHost::release(const std::string& name)
{
    if (!objects_.count(name))
        return bad("no object " + name);
    drop(name);
    print("ok release " + name);
    return Status::Go;
}

// The name must exist, as at() throws otherwise. Handlers and event counts stay, since they belong
// to the name.
void ScriptHost::drop(const std::string& name)
{
    // Taken out of both containers before the object is called: Unadvise or SetSite may fire
    // events whose lines run at once, and those must find the name already gone. The host's
    // reference ends when o does.
    Object o = std::move(objects_.at(name));
    objects_.erase(name);
    // When releaseAll() calls, name refers to the very element erased here, so it must not be used
    // after this line.
    order_.erase(std::find(order_.begin(), order_.end(), name));
    // What ties the object to us goes first, so that nothing is left holding it.
    for (const auto& c : o.connections)
        c.point->Unadvise(c.cookie);
    if (o.sited)
        if (ComPtr<IObjectWithSite> withSite = o.object.as<IObjectWithSite>())
            withSite->SetSite(nullptr);
}

void ScriptHost::releaseAll()
{
    // Objects going away may still fire: from here on nothing is printed, counted or run.
    closing_ = true;
    // The callbacks capture this host, so none may stay behind in the loop.
    for (const auto& [key, id] : timers_)
        loop_.loop().removeTimer(id);
    timers_.clear();
    handlers_.clear();
    // Last bound goes first, so an object obtained from another is released before its source.
    // Each drop() shortens order_, which ends the loop.
    while (!order_.empty())
        drop(order_.back());
    // Values can hold object references too, so they are cleared before unused libraries are
    // unloaded.
    values_.clear();
    CoFreeUnusedLibraries();
}

}  // namespace tn::host
