#pragma once
// The downloader works only inside pages of the maker's web site: the page's address must
// have the same site root ("http://" and the last two labels of its host) as the maker's.
// Plain functions; the check itself runs on the control's thread.

#include "platform/com/Types.h"

#include <optional>
#include <string>
#include <string_view>

namespace tn::com {
struct IUnknown;
}

namespace tn::webctl {

// "http://" and the host's last two labels (the whole host when it has fewer), whatever the
// scheme, port or user info; nullopt when the address has no host.
std::optional<std::string> SiteRoot(std::string_view url);

// The maker's site root, from the maker host of the service endpoints.
std::string MakerSiteRoot();

// Asks the control's site for the hosting browser and compares its page's root with the
// maker's (ASCII letters in any case): S_OK, E_INVALIDARG (no browser or no address),
// E_ACCESSDENIED (another site), or the browser's own failure.
com::HRESULT CheckSite(com::IUnknown* site);

}  // namespace tn::webctl
