/*
 * Holds the state that deck decoders share and gives inert defaults for the rest: opening only
 * records the path and its extension, while reading, seeking and renaming return 0 until a derived
 * decoder overrides them.
 */
#include "audio/mpeg/CDec.h"

#include <cctype>
#include <cstring>

void CDec::Reset() {
    rate_ = channels_ = bitrate_ = length_ = position_ = 0;
    bits_ = 16;
    path_.clear();
    std::memset(extension_, 0, sizeof extension_);
    open_ = 0;
    for (float& g : bandGains_) g = 0.0f;
    preamp_ = 1.0f;
    equalizerOn_ = phaseInvert_ = vocalCancel_ = enhance_ = reverb_ = 0;
}

void CDec::StorePath(const char* path) {
    path_ = path;
    std::memset(extension_, 0, sizeof extension_);
    const size_t dot = path_.rfind('.');
    // The difference counts the dot, so "a.flac" gives 5 and passes; the limit of 8 leaves room
    // for seven characters and the terminating zero.
    if (dot == std::string::npos || path_.size() - dot > 8) return;
    const std::string ext = path_.substr(dot + 1);
    if (ext.find('/') != std::string::npos) return;
    for (size_t i = 0; i < ext.size(); ++i)
        extension_[i] = char(std::toupper(static_cast<unsigned char>(ext[i])));
}

int CDec::Open(const char* path) {
    if (!path) return 0;
    StorePath(path);
    return 1;
}

int CDec::Read(void*, int) { return 0; }
int CDec::Seek(float) { return 0; }
int CDec::ReadTrimmed(void*, int) { return 0; }
int CDec::Rename(const char*) { return 0; }

void CDec::SetEqualizer(const float values[17]) {
    for (int i = 0; i < 16; ++i) bandGains_[i] = values[i];
    preamp_ = values[16];
}
