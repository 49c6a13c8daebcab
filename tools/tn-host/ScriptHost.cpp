#include "tools/tn-host/ScriptHost.h"

#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/Events.h"
#include "platform/com/Site.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tn::host {

using namespace tn::com;

namespace {

ComModule g_module("tn-host");

std::string hex(HRESULT h)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(h));
    return buf;
}

std::string utf8(const BStr& text) { return platform::utf16ToUtf8(text).value_or("?"); }

BStr utf16(std::string_view text) { return platform::utf8ToUtf16(text).value_or(BStr()); }

bool isName(std::string_view s)
{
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
    s = trim(s);
    size_t n = 0;
    while (n < s.size() && !std::isspace(static_cast<unsigned char>(s[n])))
        ++n;
    const std::string_view w = s.substr(0, n);
    s = trim(s.substr(n));
    return w;
}

// "object.Member" into its two names.
bool splitMember(std::string_view text, std::string& object, std::string& member)
{
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return false;
    object = std::string(text.substr(0, dot));
    member = std::string(text.substr(dot + 1));
    return isName(object) && isName(member);
}

// A sink that prints every event of one object.
class EventSink final : public ComObject<EventSink, IDispatch> {
public:
    EventSink(ScriptHost& host, std::string object, const IID& events, ComPtr<ITypeInfo> info)
        : ComObject(g_module), host_(host), object_(std::move(object)), events_(events), info_(std::move(info))
    {
    }

    HRESULT GetTypeInfoCount(unsigned* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const char16_t* const*, unsigned, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, Variant*, EXCEPINFO*, unsigned*) override
    {
        BStr name;
        if (!info_ || FAILED(info_->GetDocumentation(id, &name)))
            name = utf16("#" + std::to_string(id));
        std::string args;
        if (params)
            for (unsigned i = params->cArgs; i-- > 0;)
                args += " " + formatValue(params->rgvarg[i]);
        host_.eventArrived(object_, utf8(name), args);
        return S_OK;
    }

protected:
    void* queryExtra(const IID& iid) override { return iid == events_ ? static_cast<IDispatch*>(this) : nullptr; }

private:
    ScriptHost& host_;
    std::string object_;
    IID events_;
    ComPtr<ITypeInfo> info_;
};

}  // namespace

struct ScriptHost::Object {
    ComPtr<IDispatch> object;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
};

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
        std::snprintf(buf, sizeof buf, "%.15g", v.r8Val());
        return buf;
    }
    case VT_ERROR:
        return v.isMissing() ? "missing" : "error(" + hex(v.scode()) + ")";
    case VT_BSTR: {
        if (v.isNullBStr())
            return "nullstr";
        std::string out = "\"";
        for (char c : utf8(v.bstrVal())) {
            if (c == '"' || c == '\\')
                out += '\\';
            if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else
                out += c;
        }
        return out + "\"";
    }
    case VT_DISPATCH:
        return v.dispatchVal() ? "object" : "nothing";
    case VT_UNKNOWN:
        return v.unknownVal() ? "unknown" : "nothing";
    }
    return "?";
}

std::optional<std::vector<Variant>> parseArguments(std::string_view text, std::string& error)
{
    std::vector<Variant> args;
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == ','))
            ++i;
    };
    for (skip(); i < text.size(); skip()) {
        if (text[i] == '"') {
            std::string s;
            bool closed = false;
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (text[i] == '\\' && i + 1 < text.size()) {
                    const char e = text[++i];
                    s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    continue;
                }
                s += text[i];
            }
            const auto wide = platform::utf8ToUtf16(s);
            if (!closed || !wide) {
                error = closed ? "text is not UTF-8" : "unclosed text";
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
        if (token == "true" || token == "false") {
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
            if (token.find_first_of(".eE") == std::string::npos && d >= -2147483648.0 && d <= 2147483647.0)
                args.emplace_back(int32_t(d));
            else
                args.push_back(number);
        }
    }
    return args;
}

ScriptHost::ScriptHost(std::ostream& out, ApartmentLoop& apartment, std::optional<std::string> pageUrl)
    : out_(out), apartment_(apartment), pageUrl_(std::move(pageUrl))
{
}

ScriptHost::~ScriptHost() { releaseAll(); }

void ScriptHost::print(const std::string& line)
{
    out_ << line << '\n';
    out_.flush();
}

ScriptHost::Status ScriptHost::bad(const std::string& why)
{
    print("bad line: " + why);
    return Status::BadLine;
}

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
        if (!splitMember(word(rest), name, event))
            return bad("wait NAME.Event SECONDS");
        std::string error;
        const auto seconds = parseArguments(rest, error);
        if (!seconds || seconds->size() != 1 || (seconds->front().vt() != VT_I4 && seconds->front().vt() != VT_R8))
            return bad("wait NAME.Event SECONDS");
        Variant asDouble;
        ChangeType(asDouble, seconds->front(), VT_R8);
        return wait(name, event, asDouble.r8Val());
    }
    return bad("unknown command " + std::string(verb));
}

ScriptHost::Status ScriptHost::create(const std::string& name, const std::string& target)
{
    if (objects_.count(name))
        return bad(name + " exists already");
    ComPtr<IDispatch> object;
    HRESULT h;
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
    if (SUCCEEDED(h) && pageUrl_) {
        ComPtr<IObjectSafety> safety = object.as<IObjectSafety>();
        const DWORD both = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
        h = safety ? safety->SetInterfaceSafetyOptions(IDispatch::kIid, both, both) : E_NOINTERFACE;
        if (FAILED(h)) {
            print("fail create " + name + " " + target + " hr=" + hex(h) + " error=\"not safe for scripting\"");
            return Status::CreateFailed;
        }
        if (ComPtr<IObjectWithSite> withSite = object.as<IObjectWithSite>()) {
            withSite->SetSite(makePageSite(g_module, utf16(*pageUrl_)).get());
        }
    }
    if (FAILED(h)) {
        print("fail create " + name + " " + target + " hr=" + hex(h));
        return Status::CreateFailed;
    }
    objects_[name].object = object;
    order_.push_back(name);
    print("ok create " + name + " " + target);
    return Status::Go;
}

ScriptHost::Status ScriptHost::call(std::string_view verb, const std::string& name, const std::string& member,
                                    std::string_view argText)
{
    auto it = objects_.find(name);
    if (it == objects_.end())
        return bad("no object " + name);
    std::string error;
    const auto args = parseArguments(argText, error);
    if (!args)
        return bad(error);
    if (verb == "put" && args->size() != 1)
        return bad("put NAME.Prop VALUE");
    const uint16_t flags = verb == "call" ? DISPATCH_METHOD : verb == "get" ? DISPATCH_PROPERTYGET : DISPATCH_PROPERTYPUT;

    SetErrorInfo(nullptr);
    const DispatchCall result = invokeByName(it->second.object.get(), utf16(member), flags, *args);
    const std::string what = name + "." + member + " hr=" + hex(result.hr);
    if (FAILED(result.hr)) {
        std::string line = "fail " + what;
        if (result.hr == DISP_E_TYPEMISMATCH || result.hr == DISP_E_OVERFLOW || result.hr == DISP_E_PARAMNOTOPTIONAL)
            line += " arg=" + std::to_string(args->size() - result.argErr);
        ComPtr<IErrorInfo> info;
        if (GetErrorInfo(info.put()) == S_OK) {
            const ErrorRecord r = readErrorInfo(info.get());
            if (!r.description.empty())
                line += " error=" + formatValue(Variant(r.description));
        }
        print(line);
        return Status::Go;  // a failed call goes on
    }
    std::string line = "ok " + what;
    if (result.result.vt() != VT_EMPTY)
        line += " ret=" + formatValue(result.result);
    print(line);
    return Status::Go;
}

ScriptHost::Status ScriptHost::advise(const std::string& name)
{
    auto it = objects_.find(name);
    if (it == objects_.end())
        return bad("no object " + name);
    Object& o = it->second;
    HRESULT h = S_OK;
    GUID events = GUID_NULL;
    ComPtr<ITypeInfo> eventInfo;
    ComPtr<IProvideClassInfo2> classInfo = o.object.as<IProvideClassInfo2>();
    h = classInfo ? classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events) : E_NOINTERFACE;
    if (SUCCEEDED(h)) {
        ComPtr<ITypeInfo> cls;
        if (SUCCEEDED(classInfo->GetClassInfo(cls.put())) && cls)
            cls->GetImplTypeInfo(IMPLTYPE_SOURCE, eventInfo.put());
        ComPtr<IConnectionPointContainer> container = o.object.as<IConnectionPointContainer>();
        h = container ? container->FindConnectionPoint(events, o.point.put()) : E_NOINTERFACE;
    }
    if (SUCCEEDED(h)) {
        ComPtr<EventSink> sink(new EventSink(*this, name, events, eventInfo));
        h = o.point->Advise(sink.get(), &o.cookie);
    }
    if (FAILED(h)) {
        o.point = nullptr;
        print("fail advise " + name + " hr=" + hex(h));
        return Status::Go;
    }
    BStr eventsName;
    if (eventInfo)
        eventInfo->GetDocumentation(MEMBERID_NIL, &eventsName);
    print("ok advise " + name + " " + utf8(eventsName));
    return Status::Go;
}

void ScriptHost::eventArrived(const std::string& object, const std::string& event, const std::string& args)
{
    ++arrived_[object + "." + event];
    print("event " + object + "." + event + args);
}

ScriptHost::Status ScriptHost::wait(const std::string& name, const std::string& event, double seconds)
{
    if (!objects_.count(name))
        return bad("no object " + name);
    const std::string key = name + "." + event;
    const uint32_t ms = seconds <= 0 ? 0 : uint32_t(std::min(seconds * 1000.0, 86400000.0));
    if (!apartment_.runUntil([&] { return arrived_[key] > 0; }, ms)) {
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

void ScriptHost::drop(const std::string& name)
{
    Object o = std::move(objects_.at(name));
    objects_.erase(name);
    order_.erase(std::find(order_.begin(), order_.end(), name));
    // What ties the object to us goes first, so that nothing is left holding it.
    if (o.point)
        o.point->Unadvise(o.cookie);
    if (ComPtr<IObjectWithSite> withSite = o.object.as<IObjectWithSite>())
        withSite->SetSite(nullptr);
}

void ScriptHost::releaseAll()
{
    while (!order_.empty())
        drop(order_.back());
    CoFreeUnusedLibraries();
}

}  // namespace tn::host
