/*
 * Shows a web page inside a skin element and decides which addresses it may open. CSkinWebBrowser
 * holds the rules in PageAddress, and MakeControl hands them as a callback to the WebHost, which
 * is asked about navigations, file requests and Navigate2 calls. Scripts steer the page through
 * the COM object WebBrowserControl; the page calls a host object the other way, through the web
 * channel, ExternalBridge and IDispatch. The host widget is deleted later than the element lets go
 * of it, so ControlGoing has to cut these ties first.
 */
#include "skin/elements/CSkinWebBrowser.h"

#include "platform/Text.h"
#include "skin/elements/WebBrowserHost.h"
#include "skin/resources/SkinModule.h"
#include "skin/resources/SkinValues.h"
#include "ui/WebView.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <cmath>
#include <limits>

namespace tn::skin {

using com::ComPtr;

// The static local is built once, on the first call and thread-safely, so the reference stays
// valid and is the same for each caller.
const com::CoClassInfo& SkinWebBrowserClass()
{
    static const com::CoClassInfo info{
        .clsid = CLSID_SkinWebBrowser,
        .name = "CSkinWebBrowser",
        .description = "SkinWebBrowser Class",
        .threadingModel = "apartment",
        .defaultInterface = &ISkinWebBrowser::table(),
        .sourceInterface = &ISkinWebBrowser::events(),
        .typeLib = LIBID_TavenoraSkin,
    };
    return info;
}

namespace {

// A page's call carries little: a name and a few plain values.
constexpr qsizetype kMaxNameChars = 256;
constexpr qsizetype kMaxArgs = 32;
// Over-long text is cut to this length, 1,048,576 characters, whereas too long a name or too many
// arguments fail the whole call.
constexpr qsizetype kMaxTextChars = 1 << 20;

bool IsWebPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// The whole address must match apart from case: "ABOUT:BLANK" passes, "about:blank#top" does not.
bool IsBlankPage(const QUrl& url) { return url.toString().compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0; }

const QUrl& BlankPage()
{
    static const QUrl blank(QStringLiteral("about:blank"));
    return blank;
}

com::Variant ToVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return com::Variant::boolean(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        // Script numbers are doubles; whole ones that fit travel as longs.
        const double d = value.toDouble();
        // The range test comes before the cast because converting an out-of-range double to
        // int32_t is undefined. So 3.0 travels as the long 3, while 3.5 and 2147483648.0, one past
        // the maximum, stay doubles.
        if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int32_t>::min() &&
            d <= std::numeric_limits<int32_t>::max())
            return com::Variant(int32_t(d));
        return com::Variant(d);
    }
    case QMetaType::QString:
        return com::Variant(value.toString().left(kMaxTextChars).toStdU16String());
    // Lists, objects and missing values have no counterpart here and reach the host as null.
    default:
        return com::Variant::null();
    }
}

QVariant FromVariant(const com::Variant& value)
{
    switch (value.vt()) {
    case com::VT_BOOL:
        return value.boolVal() != 0;
    case com::VT_I2:
        return int(value.i2Val());
    case com::VT_I4:
        return int(value.i4Val());
    case com::VT_UI4:
        // Widened to 64 bits because an unsigned value such as 4294967295 does not fit an int.
        return qlonglong(value.ui4Val());
    case com::VT_R8:
        return value.r8Val();
    case com::VT_BSTR:
        return QString::fromStdU16String(value.bstrVal());
    // Other types are tried as text. Empty and null skip that attempt, so they give an invalid
    // QVariant, as does a value that cannot be converted.
    default: {
        com::Variant text;
        if (value.vt() != com::VT_EMPTY && value.vt() != com::VT_NULL &&
            com::ChangeType(text, value, com::VT_BSTR) == com::S_OK)
            return QString::fromStdU16String(text.bstrVal());
        return {};
    }
    }
}

// Makes `external` a proxy whose every member returns a promise of the host's reply, before the
// page's own scripts run. The channel is asynchronous: calls made before it is up wait for it.
QString ExternalScript()
{
    // Put together once and reused by each control. If the library resource cannot be opened, the
    // channel text stays empty, and the script's first test then returns without defining
    // `external`.
    static const QString script = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        QString channel;
        if (file.open(QIODevice::ReadOnly))
            channel = QString::fromUtf8(file.readAll());
        // The leading semicolon ends whatever statement the library text closes with. The name
        // `then` gives undefined because promises treat an object with a `then` method as a
        // promise and would call it on the host. splice(0) empties the queue as it is read, so
        // waiting calls run once, in the order they were made.
        return channel + QStringLiteral(R"JS(
;(function () {
  if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined') return;
  var bridge = null, waiting = [];
  function call(name, args) {
    return new Promise(function (resolve, reject) {
      var go = function () {
        bridge.invokeByName(name, args, function (reply) {
          if (reply && reply.ok) resolve(reply.value);
          else reject(new Error(reply ? reply.error : 'external call failed'));
        });
      };
      if (bridge) go(); else waiting.push(go);
    });
  }
  var external = new Proxy({}, {
    get: function (target, name) {
      if (typeof name !== 'string' || name === 'then') return undefined;
      return function () { return call(name, Array.prototype.slice.call(arguments)); };
    }
  });
  try { Object.defineProperty(window, 'external', { value: external, configurable: true }); }
  catch (e) { window.external = external; }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.external;
    waiting.splice(0).forEach(function (go) { go(); });
  });
})();
)JS");
    }();
    return script;
}

}  // namespace

// ---- the control's pieces ---------------------------------------------------------------------

QVariantMap ExternalBridge::invokeByName(const QString& name, const QVariantList& args)
{
    // Failures travel as data: the injected script turns a reply without `ok` into a rejected
    // promise with this text as its message.
    auto failed = [](const QString& why) { return QVariantMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}}; };
    // The host may close the window in the call: the object stays until it returns.
    const ComPtr<com::IDispatch> target = target_;
    if (!target)
        return failed(QStringLiteral("no external object"));
    // Both limits are inclusive: 256 characters and 32 arguments pass, 257 or 33 are refused
    // before the target is asked anything.
    if (name.isEmpty() || name.size() > kMaxNameChars || args.size() > kMaxArgs)
        return failed(QStringLiteral("bad call"));
    const std::u16string wide = name.toStdU16String();
    // The pointer leads into `wide`, which therefore has to live until GetIDsOfNames returns.
    const char16_t* names[] = {wide.c_str()};
    com::DISPID id = 0;
    if (target->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id) != com::S_OK)
        return failed(QStringLiteral("unknown member ") + name);
    // Arguments travel last to first.
    std::vector<com::Variant> values;
    values.reserve(size_t(args.size()));
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        values.push_back(ToVariant(*it));
    // params points into `values`, so the vector must not grow or go away before Invoke returns.
    // For a call f(1, 2) it holds 2, then 1.
    com::DISPPARAMS params{values.data(), nullptr, unsigned(values.size()), 0};
    com::Variant result;
    com::EXCEPINFO excep{};
    unsigned argErr = 0;
    // The page's proxy turns each member into a function, so reading a property also arrives as a
    // call. Passing both flags lets the target answer it as either.
    const com::HRESULT hr = target->Invoke(id, com::IID_NULL, 0, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET,
                                           &params, &result, &excep, &argErr);
    // Only failure codes are rejected; other success codes count as success. The cast and padding
    // give eight hex digits, as in 0x80004005 for E_FAIL.
    if (com::FAILED(hr))
        return failed(QStringLiteral("0x%1").arg(uint32_t(hr), 8, 16, QLatin1Char('0')));
    return {{QStringLiteral("ok"), true}, {QStringLiteral("value"), FromVariant(result)}};
}

class WebHost::Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, WebHost* host) : QWebEnginePage(profile, host), host_(host) {}

protected:
    // Only the yes or no counts here: the engine goes on with its own url, and the address Allowed
    // returns is not used.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        // Links, forms, frames and a page's own scripts go where `url` could, and nowhere else.
        return host_->Allowed(url).has_value();
    }
    // A page opens no windows of its own.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    WebHost* host_;
};

// Every request of the page, reads by script included: a local page reads no file outside its
// skin's folder, a remote page none at all.
class WebHost::FileGuard final : public QWebEngineUrlRequestInterceptor {
public:
    explicit FileGuard(WebHost* host) : QWebEngineUrlRequestInterceptor(host), host_(host) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        // Only file addresses are put to the policy; requests of other schemes pass on unchanged.
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 && !host_->Allowed(url))
            info.block(true);
    }

private:
    WebHost* host_;
};

WebHost::WebHost(QWidget* parent, PagePolicy policy, bool scrollBars, bool remote)
    : QFrame(parent), policy_(std::move(policy)), view_(new QWebEngineView(this))
{
    page_ = new Page(ui::WebProfile(), this);
    // Set on the page and not on the profile, so this host's rules do not reach other pages that
    // use the same profile.
    page_->setUrlRequestInterceptor(new FileGuard(this));
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, scrollBars);
    // Access from local content to other files is on by default in Qt WebEngine, so it has to be
    // switched off explicitly.
    if (remote) {
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    }
    channel_ = new QWebChannel(this);
    bridge_ = new ExternalBridge(this);
    // The name must match `channel.objects.external` in the injected script, or the bridge there
    // stays undefined.
    channel_->registerObject(QStringLiteral("external"), bridge_);
    page_->setWebChannel(channel_);
    QWebEngineScript external;
    external.setName(QStringLiteral("external"));
    external.setSourceCode(ExternalScript());
    external.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's own scripts run in the main world, and the channel transport is put there by
    // default too. In an isolated world the page would not see this `external`.
    external.setWorldId(QWebEngineScript::MainWorld);
    external.setRunsOnSubFrames(false);
    page_->scripts().insert(external);
    view_->setPage(page_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

WebHost::~WebHost()
{
    // The view lets go of the page, then the page goes while the channel it names is still there.
    delete view_;
    // The page's parent is the host and not the view, so deleting the view leaves it alive until
    // here. Each deleted child leaves its parent's list, so the QFrame base does not delete it
    // again.
    delete page_;
}

// Does no check of its own: Navigate2 and MakeControl pass an address the policy has already
// returned, or about:blank.
void WebHost::Open(const QUrl& url) { page_->setUrl(url); }

HRESULT WebBrowserControl::get_LocationURL(com::BStr* url)
{
    if (!url)
        return com::E_POINTER;
    // A script can hold this object for longer than the control lives, so the host is tested
    // before use.
    if (!host_)
        return com::E_FAIL;
    const QUrl shown = host_->View()->page()->url();
    *url = (shown.isEmpty() ? BlankPage() : shown).toString().toStdU16String();
    return com::S_OK;
}

// Without a host this succeeds and reports 0, unlike the URL getter. winId() makes the widget a
// native window if it is not one yet, and the handle is narrowed to its low 32 bits.
HRESULT WebBrowserControl::get_HWND(int32_t* window)
{
    if (!window)
        return com::E_POINTER;
    *window = host_ ? int32_t(uint32_t(host_->winId())) : 0;
    return com::S_OK;
}

// The four trailing arguments are accepted and ignored.
HRESULT WebBrowserControl::Navigate2(const com::Variant& url, const com::Variant&, const com::Variant&,
                                     const com::Variant&, const com::Variant&)
{
    if (!host_)
        return com::E_FAIL;
    com::Variant text;
    if (url.vt() == com::VT_BSTR)
        text = url;
    else if (com::ChangeType(text, url, com::VT_BSTR) != com::S_OK)
        return com::E_INVALIDARG;
    // The address opened is the one the policy returns, not the text given: in a local skin
    // "page2.html" comes back combined with the skin's base.
    const std::optional<QUrl> target = host_->Allowed(QUrl(QString::fromStdU16String(text.bstrVal())));
    if (!target)
        return com::E_ACCESSDENIED;
    host_->Open(*target);
    return com::S_OK;
}

// ---- the element ------------------------------------------------------------------------------

CSkinWebBrowser::CSkinWebBrowser() : ComObject(SkinModule()), events_(*this, ISkinWebBrowser::events()) {}

CSkinWebBrowser::~CSkinWebBrowser()
{
    events_.disconnectAll();
    // Called here although the base destructor does the same: by then the virtual call to
    // ControlGoing would no longer reach this class, and the host would keep its callback into a
    // dead element. Disconnecting the sinks first keeps them from hearing of the teardown.
    DestroyControl();
}

bool CSkinWebBrowser::ParseXml(const platform::xml::Node& node)
{
    // A missing or non-text `url` leaves url_ at its default. The text is not judged here but when
    // the control is made.
    const Variant url = AttributeValue(node, "url");
    if (url.vt() == com::VT_BSTR)
        url_ = url.bstrVal();
    scrollbar_ = ValueBool(AttributeValue(node, "scrollbar")).value_or(true);
    return true;
}

// With `repaint` false nothing happens at all, the geometry included.
void CSkinWebBrowser::MoveElement(const QRect& rect, bool repaint)
{
    // The page lays itself out again whatever the rectangle was.
    if (repaint && Control()) {
        Control()->setGeometry(rect);
        Control()->update();
    }
}

bool CSkinWebBrowser::GetCreateParams(BStr& text, uint32_t& style, uint32_t&)
{
    text = url_;
    // MakeControl reads these bits back to decide whether the page shows scroll bars.
    if (scrollbar_)
        style |= kWsVScroll | kWsHScroll;
    return true;
}

// The pointer is borrowed from the resources object, so callers look it up afresh and do not keep
// it.
const SkinBase* CSkinWebBrowser::LocalBase() const
{
    const CSkinResources* resources = Resources();
    if (!resources || !resources->BaseUrl().IsSet() || resources->BaseUrl().IsRemote())
        return nullptr;
    return &resources->BaseUrl();
}

std::optional<QUrl> CSkinWebBrowser::PageAddress(const QString& text) const
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed);
    // Tested before the base is looked up, so a blank page opens in any skin, even one without a
    // base.
    if (IsBlankPage(url))
        return BlankPage();
    if (url.isValid() && !url.isRelative() && IsWebPage(url))
        return url;
    // A local skin also reaches its own pages, named relative to it or in full.
    const SkinBase* base = LocalBase();
    if (!base)
        return std::nullopt;
    // From here the combined address is judged, not the text. It may turn out to be a web page or
    // a file that the base accepts; anything else ends in nullopt.
    const std::optional<QUrl> combined = base->Combine(trimmed.toStdString());
    if (!combined)
        return std::nullopt;
    if (IsWebPage(*combined))
        return combined;
    if (combined->isLocalFile() && base->LocalFile(*combined))
        return combined;
    return std::nullopt;
}

QWidget* CSkinWebBrowser::MakeControl(QWidget* parent, const QString&, uint32_t style)
{
    // Fixed for the life of this control through its page settings, whereas PageAddress looks up
    // the base again for each address.
    const bool remote = LocalBase() == nullptr;
    // The control asks the element while both live; the control goes first.
    auto* host = new WebHost(
        parent, [this](const QUrl& url) { return PageAddress(url.toString()); },
        (style & (kWsVScroll | kWsHScroll)) != 0, remote);
    browser_ = com::makeObject<WebBrowserControl>(SkinModule(), host);
    // Reads url_ and not the text parameter, which has been through the ANSI code page and may
    // have "?" in place of some characters. A refused address falls back to the blank page.
    host->Open(PageAddress(QString::fromStdU16String(url_)).value_or(BlankPage()));
    return host;
}

// DestroyControl calls this while Control() still returns the widget, and only afterwards clears
// the pointer and schedules the deletion.
void CSkinWebBrowser::ControlGoing()
{
    // The page's external object is let go with the control, and the control, which goes a
    // little later, asks the element nothing more.
    if (auto* host = dynamic_cast<WebHost*>(Control())) {
        host->Bridge()->SetTarget(nullptr);
        host->Refuse();
    }
    // Releasing browser_ alone would not be enough: a script may hold another reference, and that
    // object must be told that its host is going.
    if (browser_)
        browser_->Drop();
    browser_ = nullptr;
}

// ---- ISkinWebBrowser ----------------------------------------------------------------------------

HRESULT CSkinWebBrowser::get_WebBrowser2(IDispatch** out)
{
    if (!out)
        return com::E_POINTER;
    *out = nullptr;
    if (!browser_)
        return com::E_FAIL;
    // QueryInterface adds a reference for the caller, who has to release it.
    return browser_->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
}

HRESULT CSkinWebBrowser::get_url(BStr* out)
{
    if (!out)
        return com::E_POINTER;
    if (!browser_)
        return com::E_FAIL;
    // Gives the address the page is at now, which may differ from the one in url_ after links or
    // scripts have moved it.
    return browser_->get_LocationURL(out);
}

// url_ keeps the address from the XML, so a control made again opens that one and not the last one
// put here.
HRESULT CSkinWebBrowser::put_url(const BStrArg& value)
{
    if (!browser_)
        return com::E_FAIL;
    const Variant m = Variant::missing();
    return browser_->Navigate2(Variant(value), m, m, m, m);
}

HRESULT CSkinWebBrowser::get_scrollbar(VARIANT_BOOL* out) { return Flag(scrollbar_, out); }

HRESULT CSkinWebBrowser::SetExternal(IDispatch* external)
{
    // The target lives in the control's bridge, so this fails before the control exists and has to
    // be called again after it is remade. A null object clears the target, and the page's calls
    // are then rejected.
    auto* host = dynamic_cast<WebHost*>(Control());
    if (!host)
        return com::E_FAIL;
    host->Bridge()->SetTarget(external);
    return com::S_OK;
}

}  // namespace tn::skin
