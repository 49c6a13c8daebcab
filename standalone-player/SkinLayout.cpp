/*
 * Turns the text of a skin's layout file into a SkinLayout. ParseLayoutFile reads a bounded piece
 * of the file and passes it to ParseLayoutText, which splits it into words and walks them once,
 * left to right. Line ends count as plain blanks, so a statement may span lines. Fields that no
 * valid statement sets keep their defaults, and a later statement overrides an earlier one.
 */
#include "standalone-player/SkinLayout.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <vector>

namespace tn::lumeo {

namespace {

constexpr size_t kMaxLayoutBytes = 1 << 20;
// No background is larger: a rectangle beyond it is a crafted one, and its sums must fit an int.
constexpr int kMaxCoordinate = 1 << 16;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
        // Blanks at the end of the text leave i equal to start; without this test they would add
        // an empty word.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// from_chars accepts "-" but no "+", hence the strip. The whole word must be used up: "12" gives
// 12, while "12px", an empty word or a value too big for int gives nullopt.
std::optional<int> Number(std::string_view word) {
    int value = 0;
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// Only 1 has a digit form: "2" and "3" give 0, as unknown words do.
int EffectValue(std::string_view word) {
    if (word == "ADD" || word == "1") return 1;
    if (word == "SUB") return 2;
    if (word == "AVE") return 3;
    return 0;
}

int Channel(int value) { return std::clamp(value, 0, 255); }

}  // namespace

LayoutRect SkinLayout::ContentRect(int backgroundWidth, int backgroundHeight) const {
    return window.value_or(LayoutRect{0, 0, backgroundWidth, backgroundHeight});
}

SkinLayout ParseLayoutText(std::string_view text) {
    SkinLayout layout;
    // The words are views into `text`, which must outlive this call; the layout returned keeps
    // none of them.
    const std::vector<std::string_view> words = Words(text);
    // The numbers of a statement at words[at..at+count); nullopt (and where reading goes on)
    // when one does not parse.
    auto numbers = [&](size_t at, size_t count, size_t& next) -> std::optional<std::vector<int>> {
        std::vector<int> out;
        for (size_t k = 0; k < count; ++k) {
            const auto n = at + k < words.size() ? Number(words[at + k]) : std::nullopt;
            if (!n) {
                // Reading resumes at the word that failed: in "WINDOW 10 20 COLOR ..." k is 2,
                // next becomes 3, and COLOR is read as a key word.
                next = std::min(at + k, words.size());
                return std::nullopt;
            }
            out.push_back(*n);
        }
        next = at + count;
        return out;
    };
    for (size_t i = 0; i < words.size();) {
        const std::string_view word = words[i];
        size_t next = i + 1;
        if (word == "COLOR" && i + 1 < words.size()) {
            const std::string_view name = words[i + 1];
            // An unknown name still uses up its three numbers.
            if (const auto rgb = numbers(i + 2, 3, next)) {
                const ColorRef colour = Rgb(Channel((*rgb)[0]), Channel((*rgb)[1]), Channel((*rgb)[2]));
                if (name == "TRANSPARENT") layout.transparent = colour;
                if (name == "SELECTEDSONG") layout.selectedSong = colour;
            }
        } else if (word == "WINDOW") {
            const auto r = numbers(i + 1, 4, next);
            const auto within = [](int v, int low) { return v >= low && v <= kMaxCoordinate; };
            // A rectangle out of range leaves any earlier window in place.
            if (r && within((*r)[0], -kMaxCoordinate) && within((*r)[1], -kMaxCoordinate) && within((*r)[2], 0) &&
                within((*r)[3], 0))
                layout.window = LayoutRect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
        } else if (word == "EFFECT" && i + 2 < words.size()) {
            const std::string_view target = words[i + 1];
            const int value = EffectValue(words[i + 2]);
            // All three words are consumed even when the target is unknown.
            next = i + 3;
            if (target == "TOGB") layout.effects[kToolbarBox] = value;
            if (target == "MAGB") layout.effects[kMainBox] = value;
            if (target == "PLGB") layout.effects[kPlaylistBox] = value;
            if (target == "MIGB") layout.effects[kMixerBox] = value;
            if (target == "BK") layout.backdropPulse = value != 0;
        }
        i = std::max(next, i + 1);
    }
    return layout;
}

std::optional<SkinLayout> ParseLayoutFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    std::string text(ec ? kMaxLayoutBytes : std::min<size_t>(size, kMaxLayoutBytes), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // A file shorter than the buffer sets eofbit and failbit but not badbit, so it passes here and
    // is trimmed to the bytes read.
    if (in.bad()) return std::nullopt;
    text.resize(size_t(in.gcount()));
    return ParseLayoutText(text);
}

}  // namespace tn::lumeo
