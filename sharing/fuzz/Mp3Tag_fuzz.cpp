// The tag and stream reader on arbitrary file contents: the audio span always lies inside the file.

#include "sharing/CMP3Tag.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small inputs are padded past the 32 KiB mark so that the span rules apply to them too.
    static const int fd = memfd_create("mp3tag", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    const size_t total = size < 40000 ? 40000 : size;
    if (pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) || ftruncate(fd, static_cast<off_t>(total)) != 0) return 0;
    CMP3Tag tag;
    if (!tag.Open("/proc/self/fd/" + std::to_string(fd), true)) return 0;
    tag.ReadStreamInfo();
    const int64_t offset = tag.GetAudioOffset(), span = tag.GetAudioSize(), file = tag.GetFileSize();
    if (offset < 0 || span < 0 || offset + span > file) std::abort();
    if (tag.GetBitrate() < -1 || tag.GetDuration() < 0) std::abort();
    return 0;
}
