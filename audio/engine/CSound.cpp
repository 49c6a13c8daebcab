/*
 * Runs the playback decks from a command queue and feeds the wave output from its own thread.
 * Queue() copies a command into a slot and wakes the thread; MixBlock() then runs the waiting
 * commands, steps the ramps, lets the decks write into the shared accumulator and converts the sum
 * to 16 bits. Deck 0 is the foreground deck, and a crossfade swaps it with deck 1 while the old
 * file fades. Where locks nest, the deck lock comes first and the others inside it. Init()
 * discards existing decks, so they are created after it.
 */
#include "audio/engine/CSound.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "audio/engine/CBuffer.h"
#include "audio/mpeg/CDec.h"
#include "audio/mpeg/Pcm16.h"

namespace tn::player {

namespace {

// A position in hundredths of a second, as events carry it.
int Hundredths(float seconds) {
    // The negated test also sends NaN to 0, and the cap below keeps the result inside int. 12.5
    // seconds become 1250.
    if (!(seconds > 0.0f)) return 0;
    return int(std::min(double(seconds) * 100.0, 2e9));
}

}  // namespace

CSound::CSound(const EngineProfile& profile)
    : profile_(profile), slots_(std::make_unique<SoundCommand[]>(kQueueSlots)) {
    Reset();
}

CSound::~CSound() { Reset(); }

int CSound::Init(int blockSamples, int rate, int channels, SoundEventCallback callback) {
    Reset();
    // Two interleaved channels are mixed throughout, so a block holds whole pairs.
    if (blockSamples <= 0 || blockSamples % 2 || rate <= 0 || channels <= 0) return 0;
    blockSize_ = blockSamples;
    rate_ = rate;
    channels_ = channels;
    callback_ = std::move(callback);
    output_.assign(size_t(blockSamples), 0);
    accumulator_.assign(size_t(blockSamples), 0.0f);
    return 1;
}

void CSound::Reset() {
    // Comes before the deck lock: the thread needs that lock to finish its block, so joining it
    // while holding the lock would deadlock.
    StopThread();
    std::lock_guard lock(deckMutex_);
    // Decks go before the ring is replaced below, since the profile's decoders are made from the
    // old one. The decoder factory and the buffer callback are kept, so both may be set before
    // Init().
    for (auto& d : decks_) d.reset();
    output_.clear();
    output_.shrink_to_fit();
    accumulator_.clear();
    accumulator_.shrink_to_fit();
    rate_ = 44100;
    channels_ = 0;
    blockSize_ = 0;
    callback_ = nullptr;
    mixed_ = 0;
    masterGain_ = 1.0f;
    masterPan_ = 0.0f;
    pitch_ = 1.0f;
    autoGain_ = 0;
    position_ = 0.0f;
    {
        std::lock_guard q(queueMutex_);
        count_ = head_ = 0;
    }
    SetEffects(SoundEffects{});
    gain_ = AutoGainState{};
    reverb_ = std::make_unique<ReverbRing>();
    blocks_ = blocksWithSound_ = 0;
    TakeSnapshot();
}

void CSound::SetDecoderFactory(DecoderFactory factory) { factory_ = std::move(factory); }

void CSound::SetBufferDoneCallback(platform::WaveOut::DoneFn fn) { bufferDone_ = std::move(fn); }

// ---- decks ----

int CSound::CreateDeck(int index, int blockSamples, int channels) {
    if (index < 0 || index >= kDecks) return 0;
    std::lock_guard lock(deckMutex_);
    // The deck lock is recursive and therefore does not keep out the event callback during mixing;
    // this flag does.
    if (inMix_) return 0;
    std::unique_ptr<CDec> decoder = factory_ ? factory_() : profile_.makeDecoder(*reverb_);
    decks_[index] = std::make_unique<CBuffer>(std::move(decoder), profile_.linearConverter);
    // blockSamples should not be below the mixer's own block size, because CBuffer::Mix() refuses
    // a block larger than the size given here.
    return decks_[index]->Init(this, blockSamples, channels);
}

void CSound::FreeDeck(int index) {
    if (index < 0 || index >= kDecks) return;
    std::lock_guard lock(deckMutex_);
    if (!inMix_) decks_[index].reset();
}

void CSound::MoveDeck(int to, int from) {
    if (to < 0 || from <= to || from >= kDecks) return;
    std::lock_guard lock(deckMutex_);
    if (inMix_) return;
    std::unique_ptr<CBuffer> moving = std::move(decks_[from]);
    // MoveDeck(0, 1) swaps the first two decks; moving 3 to 0 turns the order 0, 1, 2, 3 into 3,
    // 0, 1, 2. Only the owning pointers move, so a CBuffer* taken earlier stays valid under its
    // new index.
    for (int i = from; i > to; --i) decks_[i] = std::move(decks_[i - 1]);
    decks_[to] = std::move(moving);
}

CBuffer* CSound::Deck(int index) const { return index >= 0 && index < kDecks ? decks_[index].get() : nullptr; }

// ---- the queue ----

bool CSound::Queue(int kind, float seconds, const char* path) {
    size_t length = 0;
    if (path) {
        length = strnlen(path, SoundCommand::kMaxPath + 1);
        if (length > size_t(SoundCommand::kMaxPath)) return false;  // never cut a path
    }
    {
        std::lock_guard lock(queueMutex_);
        // count_ returns to 0 when RunCommands() finds the queue used up, not after each command,
        // so slots that have already run take up room until then.
        if (count_ >= kQueueSlots) return false;
        SoundCommand& slot = slots_[count_];
        slot.kind = kind;
        slot.seconds = seconds;
        std::memcpy(slot.path, path ? path : "", length);
        slot.path[length] = '\0';
        ++count_;
    }
    {
        std::lock_guard lock(dozeMutex_);
        // The flag covers a command that arrives just before the thread falls asleep: Doze()
        // checks it before waiting, so the notification cannot be missed.
        wake_ = true;
    }
    dozeCv_.notify_all();
    return true;
}

bool CSound::QueuePlay(const char* path) { return path && Queue(kPlay, 0.0f, path); }
bool CSound::QueueStopAndPlay(const char* path) { return path && Queue(kStopAndPlay, 0.0f, path); }
bool CSound::QueueCrossfadeOut() { return Queue(kCrossfadeOut, 0.0f, nullptr); }
bool CSound::QueueFadeOut() { return Queue(kFadeOut, 0.0f, nullptr); }
bool CSound::QueueCrossfadeTo(float seconds, const char* path) { return path && Queue(kCrossfadeTo, seconds, path); }

int CSound::QueuedCommands() const {
    std::lock_guard lock(queueMutex_);
    return count_ - head_;
}

void CSound::RunCommands() {
    std::lock_guard deckLock(deckMutex_);
    SoundCommand command;
    for (;;) {
        {
            std::lock_guard lock(queueMutex_);
            if (head_ >= count_) {
                head_ = count_ = 0;
                return;
            }
            const SoundCommand& slot = slots_[head_];
            // Decks must not change places under the loop that mixes them.
            if (inMix_ && (slot.kind == kCrossfadeOut || slot.kind == kCrossfadeTo)) return;
            // A copy: the command may raise an event whose callback runs the queue again.
            command.kind = slot.kind;
            command.seconds = slot.seconds;
            std::memcpy(command.path, slot.path, std::strlen(slot.path) + 1);
            ++head_;
        }
        // The queue lock is free again here, because the callback may call Queue(), which takes
        // it. head_ has already moved on, so a nested RunCommands() starts with the next command.
        RunCommand(command);
    }
}

void CSound::PlayInDeck0(const char* path) {
    position_ = 0.0f;
    CBuffer* d = decks_[0].get();
    if (!d) return;
    // A ramp left over from an earlier fade would go on changing the new file's volume, or stop
    // it.
    d->ClearRamps();
    d->ResetGains();
    if (d->Open(path)) {
        d->SetVolume(1.0f);
        d->Start();
    } else {
        d->Stop();
    }
}

void CSound::RunCommand(const SoundCommand& c) {
    CBuffer* d0 = decks_[0].get();
    switch (c.kind) {
    case kPlay:
        PlayInDeck0(c.path);
        break;
    case kStopAndPlay:
        if (d0) d0->Stop();
        PlayInDeck0(c.path);
        break;
    case kCrossfadeOut:
        // Both decks fade to 0.01 and then stop. After the swap the former deck 0 finishes its
        // fade in slot 1, which is why decks_[0] is read afresh below instead of using d0.
        if (d0) d0->SetRamp(0, profile_.fadeOutFactor, kFadeFloor, 1);
        if (decks_[1]) decks_[1]->SetRamp(0, profile_.otherFadeOutFactor, kFadeFloor, 1);
        MoveDeck(0, 1);
        if (decks_[0]) decks_[0]->SetPosition(0.0f);
        position_ = 0.0f;
        RaiseEvent(kPosition, decks_[0].get(), 0);
        break;
    case kFadeOut:
        if (d0) d0->SetRamp(0, profile_.fadeOutFactor, kFadeFloor, 1);
        break;
    case kCrossfadeTo: {
        if (d0) d0->SetRamp(0, profile_.fadeOutFactor, kFadeFloor, 1);
        // Brings the other deck to the front; Open() then ends whatever it was still playing, such
        // as an earlier fade-out. If the open fails, the old file still fades out in slot 1.
        MoveDeck(0, 1);
        CBuffer* d = decks_[0].get();
        if (!d) break;
        d->ClearRamps();
        d->ResetGains();
        if (!d->Open(c.path)) break;
        const float seconds = std::isfinite(c.seconds) && c.seconds > 0.0f ? c.seconds : 0.0f;
        d->Decoder()->Seek(seconds);
        position_ = seconds;
        // The ramp multiplies, so it could not rise from 0. Starting at 0.01, a factor of 2 would
        // pass 1.0 on the seventh block, and the volume is then set to 1.0.
        d->SetVolume(kFadeFloor);
        d->SetRamp(0, profile_.fadeInFactor, 1.0f, 0);
        d->Start();
        break;
    }
    default:
        break;  // unknown kinds are skipped
    }
}

void CSound::RaiseEvent(int kind, CBuffer* deck, int value) {
    if (callback_) callback_(this, kind, deck, value, 0, 0);
}

// ---- mixing ----

int CSound::MixBlock() {
    std::lock_guard lock(deckMutex_);
    if (blockSize_ <= 0) return 0;
    RunCommands();
    mixed_ = 0;
    std::fill(accumulator_.begin(), accumulator_.end(), 0.0f);
    inMix_ = true;
    for (auto& d : decks_) {
        if (!d) continue;
        // Stepping before mixing means that a fade reaching its floor stops the deck without
        // another block being heard.
        d->StepRamps();
        // Updated inside the loop because the next deck reads it through Mixed() to choose between
        // overwriting and adding.
        if (d->Mix(accumulator_.data(), blockSize_)) mixed_ = 1;
    }
    inMix_ = false;
    int produced = 0;
    if (mixed_) {
        if (CBuffer* d0 = decks_[0].get()) {
            position_ = d0->Position();
            RaiseEvent(kPosition, d0, Hundredths(position_));
        }
        ::FloatToPcm16(accumulator_.data(), output_.data(), size_t(blockSize_));
        produced = blockSize_;
        ++blocksWithSound_;
    }
    ++blocks_;
    TakeSnapshot();
    return produced;
}

void CSound::TakeSnapshot() {
    // Gathered under the deck lock, which the callers hold, and published in one short copy, so a
    // display thread does not wait for a block to be mixed.
    SoundSnapshot s;
    s.position = position_;
    for (int i = 0; i < kDecks; ++i) s.deckPlaying[i] = decks_[i] && decks_[i]->Playing();
    if (const CBuffer* d0 = decks_[0].get()) {
        s.deck0Volume = d0->Volume();
        if (CDec* dec = d0->Decoder()) {
            s.deck0Open = dec->IsOpen();
            s.deck0Length = dec->Length();
            s.deck0Position = dec->Position();
            s.deck0Rate = dec->Rate();
            s.deck0Bitrate = dec->Bitrate();
            s.deck0Channels = dec->Channels();
        }
    }
    s.queued = QueuedCommands();
    s.blocks = blocks_;
    s.blocksWithSound = blocksWithSound_;
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = s;
}

SoundSnapshot CSound::Snapshot() const {
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

// ---- settings ----

void CSound::SetEffects(const SoundEffects& effects) {
    std::lock_guard lock(effectsMutex_);
    effects_ = effects;
}

SoundEffects CSound::Effects() const {
    std::lock_guard lock(effectsMutex_);
    return effects_;
}

// ---- deck operations from other threads ----

void CSound::StopNow() {
    std::lock_guard lock(deckMutex_);
    for (int i = 0; i < 2; ++i)
        if (decks_[i]) decks_[i]->Stop();
    position_ = 0.0f;
    RaiseEvent(kPosition, decks_[0].get(), 0);
    TakeSnapshot();
}

void CSound::StopDeck(int index) {
    std::lock_guard lock(deckMutex_);
    if (CBuffer* d = Deck(index)) d->Stop();
    TakeSnapshot();
}

void CSound::ApplyEffects(int index) {
    std::lock_guard lock(deckMutex_);
    if (CBuffer* d = Deck(index)) d->ApplyEffects();
}

int CSound::Rename(const char* path) {
    if (!path) return 0;
    std::lock_guard lock(deckMutex_);
    int renamed = 0;
    for (int i = 0; i < 2; ++i) {
        CBuffer* d = decks_[i].get();
        if (d && d->Decoder() && d->Decoder()->IsOpen() && d->Decoder()->Rename(path)) renamed = 1;
    }
    TakeSnapshot();
    return renamed;
}

// Compares each deck with the values it had when its wait began. Once they differ, the wait goes
// on in 100 ms sleeps with the deck lock released, so the mixer can step the ramp. It ends when
// slot 0 is idle, or when the deck or the output thread has stopped.
void CSound::WaitRamps() {
    for (int index = 0; index < 2; ++index) {
        float volume = 0.0f, speed = 0.0f, pan = 0.0f;
        {
            std::lock_guard lock(deckMutex_);
            if (!decks_[index]) continue;
            volume = decks_[index]->Volume();
            speed = decks_[index]->Speed();
            pan = decks_[index]->Pan();
        }
        for (;;) {
            {
                std::lock_guard lock(deckMutex_);
                CBuffer* d = decks_[index].get();
                if (!d || d->RampAt(0).kind == CBuffer::Ramp::Idle || !d->Playing() || !alive_) break;
                auto unchanged = [&] { return d->Volume() == volume && d->Speed() == speed && d->Pan() == pan; };
                // The mixer has not moved the ramp since the wait began: step it here, and give up
                // when even that changes nothing.
                if (unchanged()) {
                    d->StepRamps();
                    if (unchanged()) break;
                    continue;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

// ---- the output thread ----

void CSound::StartThread() {
    if (run_.exchange(true)) return;
    if (thread_.joinable()) thread_.join();  // one that ended on its own
    alive_ = true;
    thread_ = std::thread([this] { ThreadProc(); });
}

void CSound::StopThread() {
    {
        std::lock_guard lock(dozeMutex_);
        // Cleared under the doze lock, so the thread cannot test the flag, miss the change and
        // then sleep through the notification.
        if (!run_.exchange(false)) return;
    }
    dozeCv_.notify_all();
    wave_.cancelWait();
    if (thread_.joinable()) thread_.join();
}

void CSound::Doze(int ms, bool wakeOnCommand) {
    std::unique_lock lock(dozeMutex_);
    dozeCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !run_ || (wakeOnCommand && wake_); });
    // Clearing the flag loses no command, even if this wait ignored it: ThreadProc() calls
    // MixBlock(), which runs the queue, before it next dozes for silence.
    wake_ = false;
}

void CSound::ThreadProc() {
    // The design asks for time-critical priority. A raised scheduling weight is what an
    // ordinary process may get (and only with the right to); real-time classes could starve
    // the machine when a sink does not pace.
    setpriority(PRIO_PROCESS, id_t(gettid()), -11);
    bool open = false;
    timespec cpu{};
    while (run_) {
        const int produced = MixBlock();
        if (produced) {
            // The device is opened when there is sound to play. The block that caused it is kept
            // through the retries and written once the open succeeds; a stop in the meantime drops
            // it.
            while (!open && run_) {
                open = wave_.open(rate_, channels_, 16, blockSize_ * 2, profile_.waveBuffers, bufferDone_);
                if (open) break;
                Doze(kOpenRetryMs, false);
                // Meanwhile the decks wait, but their fades go on, so one that stops its deck ends.
                std::lock_guard lock(deckMutex_);
                for (auto& d : decks_)
                    for (int i = 0; d && i < kRetryRampSteps; ++i) d->StepRamps();
            }
            // Samples are two bytes wide, so 1,152 of them make 2,304 bytes. The deck lock is not
            // held, which lets other threads reach the decks during the write.
            if (open) wave_.write(output_.data(), blockSize_ * 2);
        } else if (open) {
            // The first silent block closes the device; those after it doze for 200 ms or until a
            // command arrives.
            wave_.close();
            open = false;
        } else {
            Doze(kSilentPollMs, true);
        }
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0) cpuNanos_ = int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
    }
    {
        std::lock_guard lock(deckMutex_);
        for (auto& d : decks_) {
            if (!d) continue;
            // Keeps a fade cut short by the stop from carrying over into the next run of the
            // thread.
            d->ClearRamps();
            d->ResetGains();
        }
        TakeSnapshot();
    }
    if (open) wave_.close();
    alive_ = false;
}

}  // namespace tn::player
