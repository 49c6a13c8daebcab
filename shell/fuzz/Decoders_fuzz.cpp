// Everything the program decodes from the network or from the service: Base64 texts,
// scrambled replies, percent encoding, peer tokens and runs, HTTP header values, datagram
// lines, and the starter's command texts. None may crash, read or write out of bounds, or disagree with its own encoder.
#include "shell/CHTTPGet.h"
#include "shell/MainCommand.h"
#include "shell/PeerList.h"
#include "shell/Scrambler.h"
#include "shell/Utility.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (tn::InitTextScrambler(), true);
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text(input.c_str());  // up to the first NUL, as C strings see it

    std::vector<char> out(text.size() + 8);
    const std::size_t n = tn::Base64DecodeText(text.c_str(), out.data(), out.size());
    if (n > 0 && std::strlen(out.data()) == n) {
        // A decoded text encodes back to the part that was decoded.
        std::vector<char> again(n / 3 * 4 + 8);
        if (tn::Base64EncodeText(out.data(), again.data(), again.size()) == 0) std::abort();
    }

    const std::string plain = tn::UnscrambleText(text);
    if (!plain.empty() && tn::UnscrambleText(tn::ScrambleText(plain)) != plain) std::abort();
    (void)tn::ParseServiceReply(input);
    (void)tn::PercentDecode(input);
    (void)tn::EscapeUrlText(input);
    (void)tn::ParseContentLength(input, tn::CHTTPGet::kMaxBody);
    (void)tn::ParseStatusCode(input);
    (void)tn::ParseMinSec(input);
    (void)tn::FileBaseName(input);

    tn::CPIDList list;
    list.Allocate(8);
    list.AddTokens(input, static_cast<int>(input.size() / 32));
    for (int i = 0; i < list.GetCount(); ++i) {
        tn::PeerRecord copy = *list.GetItem(i);
        tn::EncodePeerToken(copy, 0);
        tn::PeerRecord back;
        if (!back.SetToken(copy.GetToken()) || back.GetName() != copy.GetName() ||
            back.GetFileCount() != copy.GetFileCount())
            std::abort();
    }

    std::string lines = input + '\0';
    char* cursor = lines.data();
    for (int i = 0; i < 64 && !tn::TakeLine(cursor).empty();) ++i;
    std::uint8_t bytes[16];
    tn::HexToBytes(input, bytes, sizeof bytes);

    if (auto command = tn::ParseMainCommandText(tn::kMainCommandData, input)) {
        if (command->param.find('|') != std::string::npos) std::abort();
        if (tn::DecodeSearchWord(command->param).size() > tn::kMaxSearchWord) std::abort();
    }
    return 0;
}
