// tn-send: finds a window on the bus and sends it a message, as the starter and a second copy
// of a program do.
//
//   tn-send find CLASS CAPTION|- [--wait MS]
//   tn-send visible CLASS CAPTION|- [--wait MS]
//   tn-send post CLASS CAPTION|- MSG [WPARAM [LPARAM]]
//   tn-send copydata CLASS CAPTION|- DWDATA (TEXT|--file F) [--nul]
//
// A caption of "-" matches any. Numbers are decimal or 0x hexadecimal. TEXT takes C escapes
// (\n, \t, \0, \xHH, ...); --nul adds a NUL that cbData counts, as the starter sends it.
// Prints the handle, "visible", 1 or the handler's result. Exit status: 0 done, 1 no window
// (or not visible in time), 2 usage, 3 the window went away during the call.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/WinBus.h"

using namespace tn::platform;

namespace {

constexpr int kDone = 0;
constexpr int kNoWindow = 1;
constexpr int kUsage = 2;
constexpr int kGone = 3;

// The optional reason goes out first, then the command forms. Returning kUsage lets main report
// and leave in one statement, as in return usage("bad number").
int usage(const char* why = nullptr) {
    if (why)
        std::fprintf(stderr, "tn-send: %s\n", why);
    std::fprintf(stderr,
                 "usage: tn-send find CLASS CAPTION|- [--wait MS]\n"
                 "       tn-send visible CLASS CAPTION|- [--wait MS]\n"
                 "       tn-send post CLASS CAPTION|- MSG [WPARAM [LPARAM]]\n"
                 "       tn-send copydata CLASS CAPTION|- DWDATA (TEXT|--file F) [--nul]\n");
    return kUsage;
}

// Signed types go through strtoll and unsigned ones through strtoull, both with base 0 so that the
// 0x prefix picks hexadecimal. The whole text has to be the number: "12ms" leaves end on the 'm'
// and gives nullopt.
template <typename T>
std::optional<T> number(const std::string& text) {
    // Without this test an empty text would pass as 0, since the parse stops at once on the
    // terminating NUL.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // The strto functions set errno on overflow but do not reset it on success, so an old error
    // would otherwise look like a failed parse.
    errno = 0;
    const T v = std::is_signed_v<T> ? T(std::strtoll(text.c_str(), &end, 0))
                                    : T(std::strtoull(text.c_str(), &end, 0));
    // strtoull accepts a minus sign and wraps, so "-1" would become the largest 64-bit value. The
    // test on the first character refuses it for unsigned types.
    if (errno != 0 || *end != '\0' || (!std::is_signed_v<T> && text[0] == '-'))
        return std::nullopt;
    return v;
}

// The value 0 to 15 of a hexadecimal digit. The -1 for any other character is what ends the \x
// loop in unescape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of a text with C escapes; nullopt for a bad escape.
std::optional<std::string> unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the character after the backslash. A backslash that ends the text has nothing
        // to escape and is refused.
        if (++i == text.size())
            return std::nullopt;
        const char c = text[i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': case '"': case '\'': case '?': out += c; break;
        // Takes at most two digits, where C would go on: "\x414" gives 'A' followed by a plain
        // '4'. No digit at all is an error.
        case 'x': {
            int v = 0, digits = 0;
            while (digits < 2 && i + 1 < text.size() && hexDigit(text[i + 1]) >= 0) {
                v = v * 16 + hexDigit(text[++i]);
                ++digits;
            }
            if (digits == 0)
                return std::nullopt;
            out += char(v);
            break;
        }
        default:
            // What is left must be an octal escape of one to three digits, and \0 comes through
            // here too. "\101" adds up to 65, 'A'.
            if (c < '0' || c > '7')
                return std::nullopt;
            int v = c - '0';
            for (int digits = 1; digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' &&
                                 text[i + 1] <= '7';
                 ++digits)
                v = v * 8 + (text[++i] - '0');
            // Three octal digits reach 511, so "\400" (256) does not fit a byte and is refused
            // instead of being cut to 0.
            if (v > 255)
                return std::nullopt;
            out += char(v);
        }
    }
    return out;
}

// Polls every 10 ms until check() holds or waitMs passed; checks at least once.
template <typename Check>
bool pollFor(uint32_t waitMs, Check check) {
    // The steady clock keeps the wait right when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // The check comes before the clock, so a wait of 0 still looks once, and the last sleep is
        // followed by one more look. A wait of 25 ms checks at about 0, 10, 20 and 30 ms.
        if (check())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::optional<uint32_t> waitMs;
    std::optional<std::string> file;
    bool nul = false;
    // Options may stand anywhere, and whatever is not an option is kept in order as a positional
    // argument. A negative LPARAM such as -5 is therefore positional. An option that takes a value
    // consumes the next argument whatever it looks like.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--wait" || a == "--file") {
            if (i + 1 >= argc)
                return usage(("missing value of " + a).c_str());
            const std::string v = argv[++i];
            if (a == "--file") {
                file = v;
            } else if (!(waitMs = number<uint32_t>(v))) {
                return usage("--wait takes milliseconds");
            }
        } else if (a == "--nul") {
            nul = true;
        } else {
            args.push_back(a);
        }
    }
    if (args.size() < 3)
        return usage();
    // These references and the caption's string_view point into args, which must not grow or
    // change from here on.
    const std::string& command = args[0];
    const std::string& className = args[1];
    const std::optional<std::string_view> caption =
        args[2] == "-" ? std::nullopt : std::optional<std::string_view>(args[2]);
    const bool waits = command == "find" || command == "visible";
    if ((waitMs && !waits) || ((file || nul) && command != "copydata"))
        return usage("option not taken by this command");

    // What to send, checked before anything is looked up.
    std::optional<uint32_t> msg;
    // The parameters of post start at 0, the value they keep when omitted. A failed parse replaces
    // that 0 with nullopt, so a single test after parsing catches a bad number in any position.
    std::optional<uint64_t> wParam = 0, dwData;
    std::optional<int64_t> lParam = 0;
    std::string bytes;
    if (command == "find" || command == "visible") {
        if (args.size() != 3)
            return usage();
    } else if (command == "post") {
        if (args.size() < 4 || args.size() > 6)
            return usage();
        msg = number<uint32_t>(args[3]);
        if (args.size() > 4)
            wParam = number<uint64_t>(args[4]);
        if (args.size() > 5)
            lParam = number<int64_t>(args[5]);
        if (!msg || !wParam || !lParam)
            return usage("bad number");
    } else if (command == "copydata") {
        // With --file the text argument is absent: command, class, caption and DWDATA make four,
        // and TEXT would be the fifth.
        if (args.size() != (file ? 4u : 5u))
            return usage();
        if (!(dwData = number<uint64_t>(args[3])))
            return usage("bad number");
        if (file) {
            std::ifstream in(*file, std::ios::binary);
            if (!in)
                return usage(("cannot read " + *file).c_str());
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        } else {
            const auto text = unescape(args[4]);
            if (!text)
                return usage("bad escape in TEXT");
            bytes = *text;
        }
        // Applies to file contents as well as to TEXT, after escapes are resolved.
        if (nul)
            bytes += '\0';
    } else {
        return usage(("unknown command " + command).c_str());
    }

    HWND hwnd = 0;
    // The lambda stores each lookup in hwnd, so the handle found is still there when the poll
    // ends, and 0 means the time ran out. Without --wait there is a single lookup.
    pollFor(waitMs.value_or(0), [&] { return (hwnd = FindWindow(className, caption)) != 0; });
    if (hwnd == 0) {
        std::fprintf(stderr, "tn-send: no window\n");
        return kNoWindow;
    }
    if (command == "find") {
        std::printf("0x%016llx\n", static_cast<unsigned long long>(hwnd));
        return kDone;
    }
    if (command == "visible") {
        // This poll starts a deadline of its own on the handle already found, so --wait 500 can
        // last about 1000 ms in all: up to 500 for the window to exist and 500 for it to show.
        if (!pollFor(waitMs.value_or(0), [&] { return IsWindowVisible(hwnd); })) {
            std::fprintf(stderr, "tn-send: not visible\n");
            return kNoWindow;
        }
        std::printf("visible\n");
        return kDone;
    }
    if (command == "post") {
        // The three values were checked when the arguments were parsed, so they are set here. A
        // refused post is reported like a window that was not found.
        if (!PostMessage(hwnd, *msg, *wParam, *lParam)) {
            std::fprintf(stderr, "tn-send: no window\n");
            return kNoWindow;
        }
        std::printf("1\n");
        return kDone;
    }
    SendResult how;
    // The exit status comes from how alone. The handler's result is only printed, so a handler
    // that answers 0 still counts as done.
    const LRESULT result = SendCopyData(hwnd, 0, *dwData, bytes, &how);
    switch (how) {
    case SendResult::Done:
        std::printf("%lld\n", static_cast<long long>(result));
        return kDone;
    case SendResult::NoWindow:
        std::fprintf(stderr, "tn-send: no window\n");
        return kNoWindow;
    case SendResult::WindowGone:
        std::fprintf(stderr, "tn-send: window gone\n");
        return kGone;
    }
    return kDone;
}
