// devservice: the local stand-in of the music service, for tests and the demo.
//
//   devservice [--address A] [--port N] [--port-file PATH] [--nick ID=NICK]... [--time T]
//              [--locker-catalogue FILE] [--locker-dir DIR] [--song-list KEY=FILE]...
//              [--album-list KEY=FILE]... [--files-dir DIR] [--upload-dir DIR]
//              [--upload-reply ok|500|close|hold|keep]
//   devservice --mint-token ID
//   devservice --scramble-url URL     (a description address as the starter component gets it)
//
// Nicks are given in UTF-8 and answered in CP949, as the service answers. Prints "listening on
// A:N" once it serves, then one line per request, and stops on SIGTERM or SIGINT. --files-dir
// serves a folder's files at their paths (with the test modes of devservice/FileService.h);
// --upload-dir keeps every uploaded picture there.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "devservice/DevService.h"
#include "platform/Text.h"
#include "shell/Utility.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: devservice [--address A] [--port N] [--port-file PATH] [--nick ID=NICK]... [--time "
                 "yyyymmddhhnnss] [--locker-catalogue FILE]\n"
                 "                  [--locker-dir DIR] [--song-list KEY=FILE]... [--album-list KEY=FILE]...\n"
                 "                  [--files-dir DIR] [--upload-dir DIR] [--upload-reply ok|500|close|hold|keep]\n"
                 "       devservice --mint-token ID\n"
                 "       devservice --scramble-url URL\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    tn::InitTextScrambler();
    tn::devservice::DevService service;
    std::string address = "127.0.0.1", portFile;
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mint-token" && hasValue) {
            std::printf("%s\n", tn::devservice::DevService::MintToken(argv[++i]).c_str());
            return 0;
        } else if (arg == "--scramble-url" && hasValue) {
            std::printf("%s\n", tn::devservice::DevService::ScrambleDescriptionUrl(argv[++i]).c_str());
            return 0;
        } else if (arg == "--address" && hasValue) {
            address = argv[++i];
        } else if (arg == "--port" && hasValue) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end || port < 0 || port > 65535) return usage();
        } else if (arg == "--port-file" && hasValue) {
            portFile = argv[++i];
        } else if (arg == "--nick" && hasValue) {
            const std::string pair = argv[++i];
            const size_t eq = pair.find('=');
            if (eq == std::string::npos) return usage();
            // The service answers in CP949, as the program reads every text it gets.
            const auto nick = tn::platform::utf8ToCp949(pair.substr(eq + 1));
            if (!nick) {
                std::fprintf(stderr, "devservice: the nick of %s has no CP949 form\n", pair.substr(0, eq).c_str());
                return 2;
            }
            service.setNick(pair.substr(0, eq), *nick);
        } else if (arg == "--locker-catalogue" && hasValue) {
            if (!service.lockerCatalogue().load(argv[++i])) {
                std::fprintf(stderr, "devservice: cannot read %s\n", argv[i]);
                return 1;
            }
        } else if (arg == "--locker-dir" && hasValue) {
            if (!service.transfers().loadLockerFolder(argv[++i])) {
                std::fprintf(stderr, "devservice: cannot list %s\n", argv[i]);
                return 1;
            }
        } else if ((arg == "--song-list" || arg == "--album-list") && hasValue) {
            const std::string pair = argv[++i];
            const size_t eq = pair.find('=');
            std::ifstream in(eq == std::string::npos ? std::string() : pair.substr(eq + 1), std::ios::binary);
            if (!in) return usage();
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (arg == "--song-list")
                service.transfers().setSongList(pair.substr(0, eq), text);
            else
                service.transfers().setAlbumList(pair.substr(0, eq), text);
        } else if (arg == "--files-dir" && hasValue) {
            service.files().setFolder(argv[++i]);
        } else if (arg == "--upload-dir" && hasValue) {
            service.uploads().setSaveFolder(argv[++i]);
        } else if (arg == "--upload-reply" && hasValue) {
            const auto reply = tn::devservice::ParseUploadReply(argv[++i]);
            if (!reply) return usage();
            service.uploads().setReply(*reply);
        } else if (arg == "--time" && hasValue) {
            service.setServiceTime(std::string(argv[++i]));
        } else {
            return usage();
        }
    }

    // Block the stop signals before any thread starts so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    if (!service.start(address, static_cast<uint16_t>(port), &error)) {
        std::fprintf(stderr, "devservice: %s\n", error.c_str());
        return 1;
    }
    service.setLogToStdout(true);
    if (!portFile.empty()) {
        const std::string tmp = portFile + ".tmp";
        std::ofstream(tmp) << service.port() << "\n";
        std::rename(tmp.c_str(), portFile.c_str());
    }
    std::printf("listening on %s:%u\n", service.address().c_str(), service.port());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    service.stop();
    return 0;
}
