// What peers and the locker service send: datagrams of every command through the dispatcher
// (answers to a small library, result intake, peer-list commands), a browsed library text and a
// locker reply. Nothing may crash, read out of bounds or keep more than its limits allow.

#include "shell/PeerList.h"
#include "sharing/CMP3Database.h"
#include "sharing/PeerDatagram.h"
#include "sharing/PeerSearch.h"
#include "sharing/Search.h"
#include "sharing/TSearchBrelio.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

struct Host {
    tn::platform::UiDispatcher dispatcher;
    CMP3Database library;
    tn::CPIDList peers;
    tn::sharing::PeerSearch engine{&dispatcher};

    Host() {
        for (int i = 0; i < 60; ++i) {
            auto r = std::make_unique<CMP3Data>();
            r->SetFolder("/music/");
            r->SetFileName("Song " + std::to_string(i) + ".mp3");
            r->SetTitle(i % 2 ? "Love" : "Rain");
            r->SetFileID(std::string(31, 'a') + static_cast<char>('a' + i % 6));
            r->SetFileSize(1000 + i);
            library.Add(std::move(r));
        }
        peers.Allocate(tn::CPIDList::kSessionCapacity);
        engine.library = &library;
        engine.peers = &peers;
        engine.nick = [] { return std::string("fuzz"); };
        engine.AddBackgroundQuery("+a\n");  // answers to "+A|" take the intake path
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // As one datagram, and with each command word in front of it.
    host.engine.HandlePeerDatagram(data, size, 0x0100007F, 7674);
    for (std::string_view cmd : {"Q:", "Q2:", "R:", "P:", "PQ:", "PR:"}) {
        const std::string d = tn::sharing::BuildPeerDatagram(uint32_t{0x1234}, cmd, text);
        host.engine.HandlePeerDatagram(reinterpret_cast<const uint8_t*>(d.data()), d.size(), 0x0100007F, 7674);
    }
    // Background answers land in a list the transfer window would empty.
    if (host.engine.BackgroundResults.size() > static_cast<size_t>(tn::sharing::PeerSearch::kResultMaximum)) std::abort();
    host.engine.BackgroundResults.clear();
    if (host.peers.GetCount() > 1000) host.peers.Clear();

    tn::sharing::ResultList browsed;
    tn::sharing::Search::ParseLibraryText(text, "bob", "127.0.0.2", browsed, 1000);
    for (const auto& r : browsed) {
        if (r->Path.size() > tn::sharing::Search::kMaxBrowsePath) std::abort();
        tn::sharing::ResultMatchesQuery(*r);
    }
    for (const auto& r : tn::sharing::TSearchBrelio::ParseLockerReply(text))
        if (r.FileId.size() < 32) std::abort();
    return 0;
}
