#pragma once
// The audio decoder as a playback deck sees it: open a file, read interleaved stereo float samples
// (16-bit scale) in byte counts, seek, report rate, bitrate, length and position, and take the
// equaliser and effect settings.

#include <atomic>
#include <string>

class CDec {
public:
    CDec() { CDec::Reset(); }
    virtual ~CDec() = default;
    CDec(const CDec&) = delete;
    CDec& operator=(const CDec&) = delete;

    virtual void Reset();
    virtual int Open(const char* path);
    virtual int Close() { return 0; }
    virtual int Read(void* dst, int bytes);
    virtual int Seek(float seconds);
    virtual int GetFilePosition() { return 0; }
    virtual int UpdatePosition() { return position_; }
    virtual int ReadTrimmed(void* dst, int bytes);
    virtual int Rename(const char* newPath);
    // Values 0-15 are the band gains, value 16 the preamp value.
    virtual void SetEqualizer(const float values[17]);
    virtual void SetEqualizerOn(int on) { equalizerOn_ = on; }
    virtual void SetPhaseInvert(int on) { phaseInvert_ = on; }
    virtual void SetVocalCancel(int on) { vocalCancel_ = on; }
    virtual void SetEnhance(int on) { enhance_ = on; }
    virtual void SetReverb(int level) { reverb_ = level; }

    int Length() const { return length_; }      // whole seconds, 0 when unknown
    int Position() const { return position_; }  // hundredths of a second
    int Rate() const { return rate_; }
    int Bitrate() const { return bitrate_; }
    int Channels() const { return channels_; }
    int Bits() const { return bits_; }
    bool IsOpen() const { return open_ != 0; }
    int EqualizerOn() const { return equalizerOn_; }
    float PreampFactor() const { return preamp_; }
    const std::string& Path() const { return path_; }
    const char* Extension() const { return extension_; }

protected:
    // Stores the path and its upper-cased extension (empty when longer than seven characters).
    void StorePath(const char* path);

    // Written by the decoding thread, read by the user interface for display.
    std::atomic<int> rate_ = 0;
    std::atomic<int> channels_ = 0;
    int bits_ = 16;
    std::atomic<int> bitrate_ = 0;
    std::atomic<int> length_ = 0;
    std::atomic<int> position_ = 0;
    std::string path_;
    char extension_[8] = {};
    std::atomic<int> open_ = 0;
    float bandGains_[16] = {};
    float preamp_ = 1.0f;
    int equalizerOn_ = 0;
    int phaseInvert_ = 0;
    int vocalCancel_ = 0;
    int enhance_ = 0;
    int reverb_ = 0;
};
