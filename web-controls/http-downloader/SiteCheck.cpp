/*
 * Decides whether the hosting page belongs to the maker's site. The check goes from the control's
 * site to the browser, then to the page's address and its root, and ends at the first step that
 * fails. Both roots are cut by the same helper, so they compare like with like.
 */
#include "web-controls/http-downloader/SiteCheck.h"

#include "platform/Text.h"
#include "platform/com/Site.h"
#include "platform/http/Http.h"
#include "shell/ServiceEndpoints.h"

#include <algorithm>

namespace tn::webctl {

using namespace tn::com;

namespace {

std::string rootOfHost(std::string_view host)
{
    // One label fewer than there are dots is dropped: "a.b.tavenora.example" has three dots, so
    // "a." and "b." go.
    const size_t dots = size_t(std::count(host.begin(), host.end(), '.'));
    if (dots >= 2) {
        size_t cut = 0;
        for (size_t seen = 0; seen < dots - 1; ++seen)
            cut = host.find('.', cut) + 1;
        host.remove_prefix(cut);
    }
    return "http://" + std::string(host);
}

}  // namespace

std::optional<std::string> SiteRoot(std::string_view url)
{
    const auto parts = platform::http::SplitUrl(url);
    if (!parts || parts->host.empty())
        return std::nullopt;
    return rootOfHost(parts->host);
}

std::string MakerSiteRoot() { return rootOfHost(service::ServiceEndpoints::Current().makerHost); }

HRESULT CheckSite(IUnknown* site)
{
    const ComPtr<IWebBrowser2> browser = hostingBrowser(site);
    if (!browser)
        return E_INVALIDARG;
    BStr location;
    if (const HRESULT h = browser->get_LocationURL(&location); FAILED(h))
        return h;
    if (location.empty())
        return E_INVALIDARG;
    const auto url = platform::utf16ToUtf8(location);
    // An address that cannot be converted or has no host counts as another site.
    const auto root = url ? SiteRoot(*url) : std::nullopt;
    if (!root || !platform::iequals(*root, MakerSiteRoot(), platform::Charset::Utf8))
        return E_ACCESSDENIED;
    return S_OK;
}

}  // namespace tn::webctl
