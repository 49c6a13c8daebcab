/*
 * Turns a fatal signal into a report for a separate helper program, then lets the signal take its
 * earlier course. InstallCrashFilter prepares g_filter in advance with the paths, the log and an
 * alternate stack, because the handler may run while the heap or a lock is in an unusable state.
 * On a signal, CrashFilter has FormatCrashText describe the fault and walk the stack, looking up
 * each address in /proc/self/maps, and then pipes that text and the log to the helper. The
 * functions it calls here work with fixed buffers and system calls. RemoveCrashFilter puts the
 * former handlers and stack back.
 */
#include "setup/CrashFilter.h"

#include "platform/UniqueFd.h"
#include "platform/com/ServerModule.h"
#include "setup/RunLog.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

extern char** environ;

namespace tn::setup {

namespace {

// FilterState::previous is indexed in this order; saving and restoring both rely on it.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPathSize = 4096;
// The path and line buffers of FormatCrashText and GetAddressModule alone take about 24 KB when
// one calls the other, far above the customary 8 KB for a signal stack.
constexpr size_t kAltStackSize = 256 * 1024;

// Everything the handler needs, prepared when the filter is installed.
struct FilterState {
    bool installed = false;
    bool apology = false;
    // Copied into fixed arrays so that the handler touches no std::string.
    char helper[kPathSize] = {};
    char program[kPathSize] = {};
    struct sigaction previous[std::size(kSignals)] = {};
    stack_t previousStack{};
    std::unique_ptr<char[]> altStack;
    const RunLog* log = nullptr;
};
FilterState g_filter;
// Counts entries into the handler since the filter was installed; only the first makes a report,
// which also keeps the handler's static text buffer to one user.
std::atomic<int> g_entered{0};

// A bounded text builder that never allocates.
class Out {
public:
    // `size` must be at least 1, as the end mark is written at once.
    Out(char* buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }
    size_t length() const { return length_; }
    // Keeps one byte for the end mark: with size 10 and length 4, 5 more bytes fit and 6 do not.
    bool fits(size_t more) const { return length_ + more < size_; }
    void text(const char* s) { bytes(s, std::strlen(s)); }
    void bytes(const char* s, size_t n)
    {
        // Text beyond the buffer is dropped without a sign; a caller that wants whole lines asks
        // fits() first.
        for (size_t i = 0; i < n && length_ + 1 < size_; ++i)
            buffer_[length_++] = s[i];
        buffer_[length_] = '\0';
    }
    // Upper-case hexadecimal, at least `digits` digits.
    void hex(uint64_t value, int digits)
    {
        char d[17];
        int n = 0;
        // Digits come out lowest first and are written in reverse: 0x1A with 4 digits is collected
        // as A, 1, 0, 0 and printed as 001A. Running at least once gives 0 a digit.
        do {
            d[n++] = "0123456789ABCDEF"[value & 15];
            value >>= 4;
        } while ((value || n < digits) && n < 16);
        while (n > 0)
            bytes(&d[--n], 1);
    }

private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

// Leaves `p` on the first character that is no digit, which the caller checks as the separator.
// Lower case is enough, since the maps file is written that way.
uint64_t parseHex(const char*& p, const char* end)
{
    uint64_t v = 0;
    for (; p < end; ++p) {
        const char c = *p;
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            break;
        v = v * 16 + uint64_t(d);
    }
    return v;
}

// Reads n bytes of our own memory that may not be mapped.
bool probe(uintptr_t address, void* out, size_t n)
{
    // The kernel does the copying, so an unmapped address makes the call fail where a plain read
    // would raise a second fault inside the handler. A partial copy counts as a failure too.
    iovec local{out, n};
    iovec remote{reinterpret_cast<void*>(address), n};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == ssize_t(n);
}

// One line of /proc/self/maps: does it hold address? Tracks the file's mapping index.
struct MapsWalk {
    uintptr_t address;
    char* path;
    size_t size;
    unsigned* section;
    uintptr_t* offset;
    char last[kPathSize] = {};
    unsigned index = 0;
    bool found = false;

    void line(const char* p, const char* end)
    {
        const uint64_t start = parseHex(p, end);
        if (p >= end || *p != '-')
            return;
        ++p;
        const uint64_t stop = parseHex(p, end);
        // Skip permissions, offset, device and inode to the path.
        for (int field = 0; field < 4; ++field) {
            // Four rounds, each skipping the blanks and then one field.
            while (p < end && *p == ' ')
                ++p;
            while (p < end && *p != ' ')
                ++p;
        }
        while (p < end && *p == ' ')
            ++p;
        const size_t n = size_t(end - p);
        // A mapping without a file path can never be the answer, and it also ends the run, so the
        // count starts again at 1 after it.
        if (n == 0 || *p != '/' || n >= kPathSize) {
            last[0] = '\0';
            index = 0;
            return;
        }
        // Successive lines with the same path are numbered 1, 2, 3: an address in the second
        // mapping of a library gets section 2. The offset is counted from the start of that
        // mapping, not of the file.
        if (std::strlen(last) == n && std::memcmp(last, p, n) == 0) {
            ++index;
        } else {
            std::memcpy(last, p, n);
            last[n] = '\0';
            index = 1;
        }
        // The end address is exclusive, as in the maps file.
        if (address >= start && address < stop) {
            const size_t copy = n < size ? n : size - 1;
            std::memcpy(path, p, copy);
            path[copy] = '\0';
            *section = index;
            *offset = address - uintptr_t(start);
            found = true;
        }
    }
};

// Starts the helper with the crash text and the log on its standard input, and waits for it
// within the bound.
void sendThroughHelper(int signal, const char* text)
{
    // The pipe is filled and its write end closed before the helper starts, so the helper finds
    // all its input waiting and then the end of it.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Both texts together stay far below a pipe's buffer, so these writes never wait.
    platform::WriteAll(fds[1], text);
    // A single NUL byte separates the crash text from the log.
    platform::WriteAll(fds[1], std::string_view("", 1));
    if (g_filter.log) {
        const char* log = g_filter.log->CrashCopy();
        platform::WriteAll(fds[1], log);
    }
    ::close(fds[1]);

    char codeText[20];
    Out code(codeText, sizeof codeText);
    code.hex(ExceptionCodeOf(signal), 8);
    char codeSwitch[] = "--code";
    char programSwitch[] = "--program";
    char apologySwitch[] = "--apology";
    // Without the apology its slot holds the null that ends the list, and the last one goes
    // unread.
    char* argv[] = {g_filter.helper, codeSwitch, codeText, programSwitch, g_filter.program,
                    g_filter.apology ? apologySwitch : nullptr, nullptr};
    // A raw fork: no fork handlers run, and the child only sets up and executes.
    const long pid = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid == 0) {
        ::dup2(fds[0], 0);
        // The child inherits the signals blocked during the handler, and execve keeps a blocked
        // set; it is emptied so that the helper starts with none blocked.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(g_filter.helper, argv, environ);
        ::_exit(127);
    }
    ::close(fds[0]);
    if (pid < 0)
        return;
    // Polls every 10 ms because waitpid has no time limit of its own. When the time is up the
    // helper is left running and the crash goes on.
    for (int waited = 0; waited < kHelperWaitMs; waited += 10) {
        int status = 0;
        const pid_t r = ::waitpid(pid_t(pid), &status, WNOHANG);
        if (r == pid_t(pid) || (r < 0 && errno != EINTR))
            return;
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

void restoreHandlers()
{
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_filter.previous[i], nullptr);
}

}  // namespace

uint32_t ExceptionCodeOf(int signal)
{
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        return kAccessViolation;
    case SIGILL:
        return kIllegalInstruction;
    case SIGFPE:
        return kIntegerDivideByZero;
    case SIGABRT:
        return kAbortCalled;
    default:
        return 0;
    }
}

bool GetAddressModule(uintptr_t address, char* path, size_t size, unsigned* section, uintptr_t* offset)
{
    // The outputs are written only when a mapping is found; after false they hold what they held
    // before.
    if (!path || size == 0 || !section || !offset)
        return false;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The walk keeps the previous line's path and count, so the lines must be fed in file order.
    MapsWalk walk{address, path, size, section, offset};
    char chunk[4096];
    char line[kPathSize + 256];
    size_t lineLength = 0;
    bool overlong = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && !walk.found; ++i) {
            if (chunk[i] != '\n') {
                // A line may be spread over two chunks, so it is gathered here until its newline.
                // One too long for the buffer is dropped whole instead of being parsed in part.
                if (lineLength < sizeof line)
                    line[lineLength++] = chunk[i];
                else
                    overlong = true;
                continue;
            }
            if (!overlong)
                walk.line(line, line + lineLength);
            lineLength = 0;
            overlong = false;
        }
        if (walk.found)
            break;
    }
    ::close(fd);
    return walk.found;
}

bool FormatCrashText(const void* context, char* buffer, size_t size)
{
    if (!context || !buffer || size == 0)
        return false;
    // The registers come from the interrupted code, not from the handler. On a processor without a
    // branch here the result is false, and CrashFilter then sends no report.
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    const uintptr_t ip = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
    uintptr_t frame = uintptr_t(uc->uc_mcontext.gregs[REG_RBP]);
    const unsigned cs = unsigned(uc->uc_mcontext.gregs[REG_CSGSFS] & 0xFFFF);
#elif defined(__aarch64__)
    const uintptr_t ip = uintptr_t(uc->uc_mcontext.pc);
    uintptr_t frame = uintptr_t(uc->uc_mcontext.regs[29]);
    const unsigned cs = 0;
#else
    (void)uc;
    return false;
#endif
    Out out(buffer, size);
    char program[kPathSize];
    const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
    program[n > 0 ? n : 0] = '\0';

    char module[kPathSize];
    unsigned section = 0;
    uintptr_t offset = 0;
    // An address outside the mapped files is shown with section and offset 0.
    if (!GetAddressModule(ip, module, sizeof module, &section, &offset))
        section = 0, offset = 0;
    out.text("Module path : ");
    out.text(program);
    out.text("\nFault address : ");
    out.hex(cs, 4);
    out.text(":");
    out.hex(ip, 8);
    out.text("\nSection : ");
    out.hex(section, 2);
    out.text(":");
    out.hex(offset, 8);
    out.text("\n\n\n############################### CALL STACK ###############################\n");

    uintptr_t code = ip;
    for (;;) {
        char lineText[kPathSize + 64];
        Out line(lineText, sizeof lineText);
        // Cleared for each frame; otherwise an address that is not found would repeat the module
        // of the frame before.
        module[0] = '\0';
        if (!GetAddressModule(code, module, sizeof module, &section, &offset))
            section = 0, offset = 0, module[0] = '\0';
        line.hex(code, 8);
        line.text(" ");
        line.hex(frame, 8);
        line.text(" ");
        line.hex(section, 4);
        line.text(":");
        line.hex(offset, 8);
        line.text(" ");
        line.text(module);
        line.text("\r\n");
        // A line that does not fit ends the list, so no frame is shown in part.
        if (!out.fits(line.length()))
            break;
        out.bytes(lineText, line.length());
        // The saved frame pointer, then the return address.
        uintptr_t saved[2];
        if (!probe(frame, saved, sizeof saved))
            break;
        const uintptr_t next = saved[0];
        uintptr_t check[2];
        // The stack grows downwards, so a caller's frame must lie higher; this also makes the walk
        // end, as no frame can come twice. From frame 0x1000 a saved 0x1040 is followed if
        // readable, while 0x0FF0 or 0 stops it.
        if (next % 4 != 0 || next <= frame || !probe(next, check, sizeof check))
            break;
        code = saved[1];
        frame = next;
    }
    return true;
}

void CrashFilter(int signal, siginfo_t* info, void* context)
{
    // Later entries skip the report and go straight to the former handlers.
    if (g_entered.fetch_add(1) == 0 && g_filter.installed) {
        static char text[kCrashTextSize];
        if (FormatCrashText(context, text, sizeof text))
            sendThroughHelper(signal, text);
    }
    // On to what handled the signal before: a fault repeats when we return; a signal that was
    // sent (abort, kill) is raised again and arrives once we return.
    restoreHandlers();
    // A positive code means the kernel raised the signal for a fault, so returning runs the
    // faulting instruction again. The raised signal stays blocked until the handler returns and
    // then meets the restored handler.
    if (!info || info->si_code <= 0)
        ::raise(signal);
}

bool InstallCrashFilter(const ReportContext& context)
{
    // Without this the filter would save itself as the previous handler and pass the signal on to
    // itself.
    if (g_filter.installed)
        RemoveCrashFilter();
    std::string helper = context.crashHelper;
    if (helper.empty()) {
        const std::filesystem::path module = com::modulePathOf(reinterpret_cast<const void*>(&InstallCrashFilter));
        helper = (module.parent_path() / "tn-crash-report").string();
    }
    // Checked before any handler is set: after false no filter is in place, not even an earlier
    // one.
    if (helper.size() >= kPathSize || ::access(helper.c_str(), X_OK) != 0)
        return false;
    std::memcpy(g_filter.helper, helper.c_str(), helper.size() + 1);
    const ssize_t n = ::readlink("/proc/self/exe", g_filter.program, kPathSize - 1);
    g_filter.program[n > 0 ? n : 0] = '\0';
    g_filter.apology = context.crashNotice;
    g_filter.log = &RunLog::instance();

    // Our own alternate stack, so a stack overflow can still be reported.
    g_filter.altStack = std::make_unique<char[]>(kAltStackSize);
    // An alternate stack belongs to the calling thread alone, so installing and removing should
    // happen on the same thread.
    stack_t stack{};
    stack.ss_sp = g_filter.altStack.get();
    stack.ss_size = kAltStackSize;
    ::sigaltstack(&stack, &g_filter.previousStack);

    struct sigaction action {};
    action.sa_sigaction = &CrashFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Blocks all five signals while the handler runs, whichever of them started it.
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_filter.previous[i]);
    g_entered.store(0);
    g_filter.installed = true;
    return true;
}

void RemoveCrashFilter()
{
    if (!g_filter.installed)
        return;
    // Handlers go first, then the stack registration, and the memory last; in another order a
    // signal could arrive on a stack already freed.
    g_filter.installed = false;
    restoreHandlers();
    ::sigaltstack(&g_filter.previousStack, nullptr);
    g_filter.altStack.reset();
}

}  // namespace tn::setup
