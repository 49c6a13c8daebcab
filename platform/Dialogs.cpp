/*
 * Routes folder and file dialogs to one process-wide provider and matches file names against
 * wildcard lists. Both pick functions take their own shared_ptr to the provider under the mutex
 * and call it after the lock is released, so an open dialog does not block setDialogProvider. The
 * name matching uses no shared state.
 */
#include "platform/Dialogs.h"

#include "platform/Text.h"

#include <mutex>

namespace tn::platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<DialogProvider> g_provider;

std::shared_ptr<DialogProvider> provider()
{
    std::lock_guard lock(g_mutex);
    return g_provider;
}

// Glob match of one pattern, letters folded; "*" backtracks to its last position only.
bool globMatch(std::string_view name, std::string_view pattern)
{
    // starP is the last "*" met and starN the end of the text it covers so far. With "a.tar.gz"
    // against "*.gz", the first "." fits but "t" is not "g", so the star grows until the final
    // ".gz" fits.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || asciiLower(pattern[p]) == asciiLower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up here; leftover stars match empty text, so "abc" fits "abc*" but not
    // "abc?".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

void setDialogProvider(std::shared_ptr<DialogProvider> provider)
{
    std::lock_guard lock(g_mutex);
    g_provider = std::move(provider);
}

std::optional<std::filesystem::path> PickFolder(WindowHandle owner, std::string_view title,
                                                const std::filesystem::path& initial)
{
    const auto p = provider();
    return p ? p->pickFolder(owner, std::string(title), initial) : std::nullopt;
}

std::optional<std::filesystem::path> PickOpenFile(WindowHandle owner, const std::vector<FileFilter>& filters,
                                                  size_t selected)
{
    const auto p = provider();
    return p ? p->pickOpenFile(owner, filters, selected) : std::nullopt;
}

bool matchesFilter(std::string_view fileName, std::string_view patterns)
{
    while (!patterns.empty()) {
        const size_t semi = patterns.find(';');
        const std::string_view one = patterns.substr(0, semi);
        // An empty piece, as in "*.jpg;;*.gif", is skipped because globMatch would accept it for
        // an empty name.
        if (!one.empty() && globMatch(fileName, one))
            return true;
        if (semi == std::string_view::npos)
            break;
        patterns.remove_prefix(semi + 1);
    }
    return false;
}

}  // namespace tn::platform
