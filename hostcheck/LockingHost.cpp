// A host on the bare VST3 interfaces that locks as Ardour does: one recursive lock held across
// every call into the plug-in, taken by every callback out of it and by its audio thread for each
// process call. It loads the built VST3 and runs scripted cases in which a host call made under
// that lock must not wait for the plug-in's message thread while that thread is stuck in a
// callback waiting for the same lock. A watchdog turns any call that does not return into a
// reported failure, each case runs in a process of its own, and the run ends whatever happens.
// The f- cases make, load and close instances over and over, in several processes side by side, so
// that a fault of a moment in the plug-in's teardown shows as a crash, a hang or a sanitizer's report.
//
// Usage: OsmereLockingHost --vst3 <bundle.vst3> [--only case,case...] [--skip case,case...]
//                          [--watchdog seconds] [--jobs n] [--rounds n] [--seed n]
//        OsmereLockingHost --list
// --only, --skip: case names, or a prefix and '*' ("f-*").
// --watchdog: how long one call may take (6 s); a longer one also gives the plug-in's threads
// longer to settle between steps, for a sanitizer's slower build.
// --rounds: how many instances each f- case makes in all, in place of its own number (more by hand,
// fewer for a sanitizer's build); --seed: the timing of a run before, as its f- cases print it.
// OSMERE_LOCKING_HOST_GDB=1 adds a backtrace of every thread to a hang's or a crash's report.

#define INIT_CLASS_IID // this file defines the interface IDs it uses
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using namespace Steinberg;
using Clock = std::chrono::steady_clock;

std::string caseName = "host"; // the case this process runs, for every line it prints
constexpr double plainWatchdogSeconds = 6.0;
// How much slower than a plain build this one runs (a sanitizer's): the time the plug-in's threads
// are given to settle grows in proportion with the watchdog.
double patience = 1.0;

int patientMs (int ms)
{
    return (int) std::lround (ms * patience);
}

void say (const char* kind, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start (args, format);
    std::vsnprintf (text, sizeof (text), format, args);
    va_end (args);
    std::printf ("%-5s %-18s %s\n", kind, caseName.c_str(), text);
    std::fflush (stdout);
}

std::string format (const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start (args, fmt);
    std::vsnprintf (text, sizeof (text), fmt, args);
    va_end (args);
    return text;
}

void sleepMs (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

//==============================================================================
// What each thread is doing, so that a hang names the call that never returned and what every
// other thread was waiting for at the time.

struct Activity
{
    std::string what; // empty while the thread does nothing of interest
    bool waitingForLock = false;
    Clock::time_point since;
};

struct ThreadRecord
{
    std::mutex mutex;
    std::string thread;
    std::vector<Activity> stack;
};

class Tracker
{
public:
    static Tracker& get()
    {
        // Never destroyed: the plug-in's threads may outlive every object of this program.
        static auto* tracker = new Tracker;
        return *tracker;
    }

    ThreadRecord& mine()
    {
        thread_local ThreadRecord* record = nullptr;
        if (record == nullptr)
        {
            const std::lock_guard<std::mutex> lock (listMutex);
            record = &records.emplace_back();
            record->thread = format ("plug-in thread %ld", (long) syscall (SYS_gettid));
        }
        return *record;
    }

    void nameThisThread (const std::string& name)
    {
        auto& r = mine();
        const std::lock_guard<std::mutex> lock (r.mutex);
        r.thread = format ("%s (%ld)", name.c_str(), (long) syscall (SYS_gettid));
    }

    // Whether an activity has run past `limit`, with a line per busy thread; `stuck` names the call
    // that never returned.
    bool findHang (Clock::duration limit, std::string& stuck, std::vector<std::string>& lines)
    {
        const auto now = Clock::now();
        const std::lock_guard<std::mutex> lock (listMutex);
        // A call that never returns is the news; whatever waits for the lock follows from it. The
        // threads of one deadlock got stuck within moments of each other.
        bool overdue = false;
        std::pair<bool, Clock::duration> worst{false, Clock::duration{}};
        for (auto& r : records)
        {
            const std::lock_guard<std::mutex> recordLock (r.mutex);
            if (r.stack.empty())
                continue;
            const auto& a = r.stack.back();
            const auto age = now - a.since;
            const auto doing = (a.waitingForLock ? "waiting for the host lock to enter " : "") + a.what;
            lines.push_back (format ("%s: %s%s, for %.1f s", r.thread.c_str(), a.waitingForLock ? "" : "in ",
                                     doing.c_str(), std::chrono::duration<double> (age).count()));
            overdue = overdue || age > limit;
            const std::pair<bool, Clock::duration> rank{!a.waitingForLock, age};
            if (age > limit / 2 && rank > worst)
            {
                worst = rank;
                stuck = doing + " on the " + r.thread;
            }
        }
        return overdue;
    }

    // For a crash report: neither locks nor allocation, as it runs in a signal handler.
    void writeUnlocked (int fd)
    {
        auto put = [fd] (const std::string& text) { [[maybe_unused]] auto n = ::write (fd, text.data(), text.size()); };
        for (auto& r : records)
            if (!r.stack.empty())
            {
                put ("      ");
                put (r.thread);
                put (": ");
                put (r.stack.back().what);
                put ("\n");
            }
    }

private:
    std::mutex listMutex;
    std::deque<ThreadRecord> records;
};

// Marks what this thread does for as long as the scope lasts.
class Doing
{
public:
    explicit Doing (std::string what, bool waitingForLock = false) : record (Tracker::get().mine())
    {
        const std::lock_guard<std::mutex> lock (record.mutex);
        record.stack.push_back ({std::move (what), waitingForLock, Clock::now()});
    }

    ~Doing()
    {
        const std::lock_guard<std::mutex> lock (record.mutex);
        record.stack.pop_back();
    }

    void nowHolding()
    {
        const std::lock_guard<std::mutex> lock (record.mutex);
        record.stack.back().waitingForLock = false;
    }

    Doing (const Doing&) = delete;
    Doing& operator= (const Doing&) = delete;

private:
    ThreadRecord& record;
};

// Made before any fault, so that a crash's report need not allocate.
std::string backtraceCommand;

bool wantBacktraces()
{
    const char* gdb = std::getenv ("OSMERE_LOCKING_HOST_GDB");
    return gdb != nullptr && *gdb == '1';
}

void dumpBacktraces()
{
    std::fflush (stdout);
    [[maybe_unused]] auto status = std::system (backtraceCommand.c_str());
    std::fflush (stdout);
}

// Ends the process with a report when a call has not returned in time; stops when it goes.
class Watchdog
{
public:
    explicit Watchdog (double seconds) : thread ([this, seconds] { watch (seconds); }) {}

    ~Watchdog()
    {
        quit = true;
        thread.join();
    }

private:
    void watch (double seconds)
    {
        const auto limit = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
        while (!quit)
        {
            sleepMs (100);
            std::string stuck;
            std::vector<std::string> lines;
            if (!Tracker::get().findHang (limit, stuck, lines))
                continue;
            say ("HANG", "did not return within %.0f s: %s", seconds, stuck.c_str());
            for (const auto& line : lines)
                say ("", "  %s", line.c_str());
            if (wantBacktraces())
                dumpBacktraces();
            std::printf ("RESULT %s HANG %s\n", caseName.c_str(), stuck.c_str());
            std::fflush (stdout);
            _exit (2); // the stuck threads cannot be joined
        }
    }

    std::atomic<bool> quit{false};
    std::thread thread;
};

// The round of a case that makes and closes instances over and over, for a crash's report.
std::atomic<int> currentRound{-1};

void onCrash (int signal)
{
    // The faulting thread by its name, which the plug-in's and the framework's threads set.
    char thread[32] = "?";
    prctl (PR_GET_NAME, thread, 0, 0, 0);
    char roundText[32] = "";
    if (const int round = currentRound.load(); round >= 0)
        std::snprintf (roundText, sizeof (roundText), " in round %d", round);
    char text[256];
    const int length = std::snprintf (text, sizeof (text), "CRASH %-18s signal %d on thread \"%s\" (%ld)%s while:\n",
                                      caseName.c_str(), signal, thread, (long) syscall (SYS_gettid), roundText);
    [[maybe_unused]] auto written = ::write (1, text, (size_t) std::max (0, length));
    Tracker::get().writeUnlocked (1);
    if (wantBacktraces())
        dumpBacktraces();
    ::signal (signal, SIG_DFL);
    raise (signal);
}

//==============================================================================
// The host's lock, as Ardour's process lock: recursive, because a plug-in may call back on the
// thread that called it. Waiters are served in turn, so that a case's events come in the same order
// on every run; with a plain mutex a late waiter may barge in, and a hang shows only now and then.

class HostLock
{
public:
    void lock()
    {
        {
            std::unique_lock<std::mutex> guard (queue);
            if (owner == std::this_thread::get_id())
                ++depth;
            else
            {
                const auto ticket = nextTicket++;
                ++waiting;
                turn.wait (guard, [&] { return serving == ticket; });
                --waiting;
                owner = std::this_thread::get_id();
                depth = 1;
            }
        }
        // Never contended, as only the thread whose turn it is takes it; a sanitizer sees through it
        // the order in which this lock and the plug-in's own locks are taken.
        order.lock();
    }

    void unlock()
    {
        order.unlock();
        const std::lock_guard<std::mutex> guard (queue);
        if (--depth == 0)
        {
            owner = {};
            ++serving;
            turn.notify_all();
        }
    }

    class Held
    {
    public:
        Held (HostLock& l, const std::string& why) : doing (why, true), guard (l) { doing.nowHolding(); }

    private:
        Doing doing;
        std::lock_guard<HostLock> guard;
    };

    // A call into the plug-in, under the lock, watched.
    template <typename Fn> auto call (const std::string& what, Fn&& fn)
    {
        const Held held (*this, what);
        return fn();
    }

    // A call from the plug-in's side (a callback, or its event handler run by the host's loop),
    // counted while it waits for the lock, so that a step can hold the lock until one is on its way.
    template <typename Fn> auto fromPlugin (const std::string& what, Fn&& fn)
    {
        ++pluginWaiting;
        const Held held (*this, what);
        --pluginWaiting;
        return fn();
    }

    std::atomic<int> pluginWaiting{0};
    std::atomic<int> waiting{0}; // threads of any kind in the queue

private:
    std::mutex queue;
    std::condition_variable turn;
    uint64 nextTicket = 0, serving = 0;
    std::thread::id owner;
    int depth = 0;
    std::recursive_mutex order;
};

//==============================================================================
// The host's side of the COM objects: owned by the host, so their counts only keep the rules.

template <typename... Interfaces> class HostObject : public Interfaces...
{
public:
    tresult PLUGIN_API queryInterface (const TUID id, void** obj) override
    {
        using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
        *obj = FUnknownPrivate::iidEqual (id, FUnknown::iid) ? static_cast<First*> (this) : nullptr;
        ((*obj = *obj == nullptr && FUnknownPrivate::iidEqual (id, Interfaces::iid) ? static_cast<Interfaces*> (this)
                                                                                    : *obj),
         ...);
        if (*obj == nullptr)
            return kNoInterface;
        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }

private:
    std::atomic<uint32> refs{1};
};

struct MemoryStream final : HostObject<IBStream, ISizeableStream>
{
    std::vector<char> bytes;
    int64 position = 0;

    explicit MemoryStream (std::vector<char> b = {}) : bytes (std::move (b)) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32) std::clamp<int64> ((int64) bytes.size() - position, 0, std::max (numBytes, 0));
        std::memcpy (buffer, bytes.data() + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        if ((int64) bytes.size() < position + numBytes)
            bytes.resize ((size_t) (position + numBytes));
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
        if (base + pos < 0)
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultOk;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.size();
        return kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        bytes.resize ((size_t) std::max<int64> (size, 0));
        return kResultOk;
    }
};

// Fixed room, filled before each process call: nothing allocates on the audio thread.
struct ParamQueue final : HostObject<Vst::IParamValueQueue>
{
    Vst::ParamID id = 0;
    int32 count = 0;
    std::array<std::pair<int32, Vst::ParamValue>, 16> points{};

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return count; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= count)
            return kInvalidArgument;
        sampleOffset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        if (count == (int32) points.size())
            return kOutOfMemory;
        points[(size_t) count] = {sampleOffset, value};
        index = count++;
        return kResultOk;
    }
};

struct ParamChanges final : HostObject<Vst::IParameterChanges>
{
    int32 count = 0;
    std::array<ParamQueue, 16> queues{};

    int32 PLUGIN_API getParameterCount() override { return count; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < count ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (int32 i = 0; i < count; ++i)
            if (queues[(size_t) i].id == id)
                return &queues[(size_t) (index = i)];
        if (count == (int32) queues.size())
            return nullptr;
        auto& q = queues[(size_t) count];
        q.id = id;
        q.count = 0;
        index = count++;
        return &q;
    }

    void clear() { count = 0; }
};

std::string narrow (const Vst::TChar* text)
{
    std::string s;
    for (; *text != 0; ++text)
        s += *text < 128 ? (char) *text : '?';
    return s;
}

struct HostApplication final : HostObject<Vst::IHostApplication>
{

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* ours = "OsmereLockingHost";
        for (size_t i = 0; i <= std::strlen (ours); ++i)
            name[i] = (Vst::TChar) ours[i];
        return kResultOk;
    }

    // Component and controller are connected directly; no messages travel between them.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
};

std::string restartFlags (int32 flags)
{
    std::string s;
    auto add = [&] (int32 flag, const char* name)
    {
        if ((flags & flag) != 0)
            s += (s.empty() ? "" : "|") + std::string (name);
    };
    add (Vst::kReloadComponent, "reload");
    add (Vst::kIoChanged, "io");
    add (Vst::kParamValuesChanged, "param values");
    add (Vst::kLatencyChanged, "latency");
    add (Vst::kParamTitlesChanged, "param titles");
    return s.empty() ? format ("0x%x", flags) : s;
}

//==============================================================================
// What the host knows of the plug-in's parameters: found by their titles and flags, as a host sees them.

struct Parameters
{
    Vst::ParamID program = Vst::kNoParamId;
    int programCount = 0;
    std::vector<std::string> programNames;
    std::map<std::string, Vst::ParamID> byTitle;
    std::map<Vst::ParamID, std::string> titles;

    std::string title (Vst::ParamID id) const
    {
        const auto it = titles.find (id);
        return it == titles.end() ? format ("%u", id) : it->second;
    }

    Vst::ParamID axis (char letter) const
    {
        const auto it = byTitle.find (std::string ("WXYZ ") + letter);
        return it == byTitle.end() ? Vst::kNoParamId : it->second;
    }

    int programIndex (const std::string& name) const
    {
        const auto it = std::find (programNames.begin(), programNames.end(), name);
        return it == programNames.end() ? -1 : (int) (it - programNames.begin());
    }
};

// The plug-in's own state in the component's blob: the framework's "VC2!" wrapper around XML
// whose root carries the preset's name and factory number, with one PARAM element per value.
struct PluginState
{
    bool valid = false;
    std::string presetName, factory;
    std::map<std::string, std::string> values;
};

std::string decodeEntities (std::string s)
{
    static const std::pair<const char*, const char*> entities[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (size_t at = s.find (from); at != std::string::npos; at = s.find (from, at + 1))
            s.replace (at, std::strlen (from), to);
    return s;
}

std::map<std::string, std::string> attributesOf (const std::string& text, size_t tagStart)
{
    std::map<std::string, std::string> attributes;
    const auto end = text.find ('>', tagStart);
    for (size_t at = text.find_first_of (" \t\r\n", tagStart); at != std::string::npos && at < end;)
    {
        const auto nameStart = text.find_first_not_of (" \t\r\n", at);
        const auto equals = text.find ('=', nameStart);
        if (nameStart >= end || equals >= end)
            break;
        const auto quote = text.find ('"', equals);
        const auto close = text.find ('"', quote + 1);
        if (close == std::string::npos || close > end)
            break;
        attributes[text.substr (nameStart, equals - nameStart)] =
            decodeEntities (text.substr (quote + 1, close - quote - 1));
        at = close + 1;
    }
    return attributes;
}

PluginState readPluginState (const std::vector<char>& blob)
{
    PluginState state;
    if (blob.size() < 8 || std::memcmp (blob.data(), "VC2!", 4) != 0)
        return state;
    uint32 length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | (uint8) blob[(size_t) (4 + i)];
    std::string text (blob.data() + 8, std::min<size_t> (length, blob.size() - 8));
    text = text.substr (0, text.find ('\0'));

    size_t root = text.find ('<');
    while (root != std::string::npos && (text.compare (root, 2, "<?") == 0 || text.compare (root, 2, "<!") == 0))
        root = text.find ('<', root + 1);
    if (root == std::string::npos)
        return state;
    auto rootAttributes = attributesOf (text, root);
    state.valid = rootAttributes.count ("presetName") > 0;
    state.presetName = rootAttributes["presetName"];
    state.factory = rootAttributes["factory"];
    for (size_t at = text.find ("<PARAM "); at != std::string::npos; at = text.find ("<PARAM ", at + 1))
    {
        auto a = attributesOf (text, at);
        state.values[a["id"]] = a["value"];
    }
    return state;
}

// The first few values that differ, for a failure's message.
std::string differences (const PluginState& want, const PluginState& got)
{
    std::string text;
    int shown = 0;
    if (want.presetName != got.presetName)
        text += format ("presetName \"%s\", expected \"%s\"; ", got.presetName.c_str(), want.presetName.c_str());
    if (want.factory != got.factory)
        text += format ("factory %s, expected %s; ", got.factory.c_str(), want.factory.c_str());
    for (const auto& [id, value] : want.values)
    {
        const auto it = got.values.find (id);
        const auto gotValue = it == got.values.end() ? std::string ("(missing)") : it->second;
        if (gotValue != value && shown++ < 6)
            text += format ("%s %s, expected %s; ", id.c_str(), gotValue.c_str(), value.c_str());
    }
    if (got.values.size() != want.values.size())
        text += format ("%zu values, expected %zu", got.values.size(), want.values.size());
    return text;
}

//==============================================================================
// The editor's window: a plain X11 window that the plug-in's view embeds into, and the frame
// through which the view asks for a size and registers with the host's run loop.

class RunLoopFrame final : public HostObject<IPlugFrame, Linux::IRunLoop>
{
public:
    explicit RunLoopFrame (HostLock& l) : lock (l) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        const HostLock::Held held (lock, "IPlugFrame::resizeView");
        if (display != nullptr)
        {
            XResizeWindow (display, window, (unsigned) std::max (1, newSize->getWidth()),
                           (unsigned) std::max (1, newSize->getHeight()));
            XFlush (display);
        }
        const Doing doing ("IPlugView::onSize, from resizeView");
        return view->onSize (newSize);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        const std::lock_guard<std::mutex> guard (registry);
        handler->addRef();
        handlers.push_back ({handler, fd});
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        return dropAll (handlers, handler);
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        if (handler == nullptr || ms == 0)
            return kInvalidArgument;
        const std::lock_guard<std::mutex> guard (registry);
        handler->addRef();
        timers.push_back ({handler, std::chrono::milliseconds (ms), Clock::now() + std::chrono::milliseconds (ms)});
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override { return dropAll (timers, handler); }

    // One turn of the GUI thread's loop: waits up to `ms` for a registered descriptor or a due
    // timer and calls the plug-in for each, under the host's lock as every call into it.
    void runOnce (int ms)
    {
        std::vector<Watch> watched;
        std::vector<Linux::ITimerHandler*> due;
        auto wait = std::chrono::milliseconds (ms);
        {
            const std::lock_guard<std::mutex> guard (registry);
            watched = handlers;
            for (auto& w : watched)
                w.handler->addRef(); // alive through the call even if it unregisters meanwhile
            for (const auto& t : timers)
                wait = std::min (wait, std::chrono::duration_cast<std::chrono::milliseconds> (
                                           std::max (Clock::duration{}, t.due - Clock::now())));
        }

        std::vector<pollfd> fds;
        for (const auto& w : watched)
            fds.push_back ({w.fd, POLLIN, 0});
        if (fds.empty())
            sleepMs ((int) wait.count());
        else
            ::poll (fds.data(), (nfds_t) fds.size(), (int) wait.count());

        for (size_t i = 0; i < fds.size(); ++i)
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                lock.fromPlugin ("IEventHandler::onFDIsSet", [&] { watched[i].handler->onFDIsSet (fds[i].fd); });
        for (auto& w : watched)
            w.handler->release();

        {
            const std::lock_guard<std::mutex> guard (registry);
            for (auto& t : timers)
                if (t.due <= Clock::now())
                {
                    t.due = Clock::now() + t.interval;
                    t.handler->addRef();
                    due.push_back (t.handler);
                }
        }
        for (auto* handler : due)
        {
            lock.fromPlugin ("ITimerHandler::onTimer", [&] { handler->onTimer(); });
            handler->release();
        }
    }

    Display* display = nullptr;
    Window window = 0;

private:
    struct Watch
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Linux::ITimerHandler* handler;
        Clock::duration interval;
        Clock::time_point due;
    };

    // Every registration of `handler` goes, with the reference each held.
    template <typename List, typename Handler> tresult dropAll (List& list, Handler* handler)
    {
        const std::lock_guard<std::mutex> guard (registry);
        const auto gone = std::stable_partition (list.begin(), list.end(),
                                                 [handler] (const auto& entry) { return entry.handler != handler; });
        std::for_each (gone, list.end(), [] (const auto& entry) { entry.handler->release(); });
        list.erase (gone, list.end());
        return kResultTrue;
    }

    HostLock& lock;
    std::mutex registry;
    std::vector<Watch> handlers;
    std::vector<Timer> timers;
};

//==============================================================================
// The plug-in, as a host holds it.

struct Module
{
    void* handle = nullptr;
    IPtr<IPluginFactory> factory;

    // Returns what went wrong, if anything.
    std::string load (const std::string& bundle)
    {
        auto stem = bundle;
        while (!stem.empty() && stem.back() == '/')
            stem.pop_back();
        stem = stem.substr (stem.find_last_of ('/') + 1);
        stem = stem.substr (0, stem.rfind (".vst3"));
        const auto path = bundle + "/Contents/x86_64-linux/" + stem + ".so";
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return format ("dlopen %s: %s", path.c_str(), dlerror());

        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*) ();
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        if (entry == nullptr || getFactory == nullptr)
            return "no ModuleEntry or GetPluginFactory in " + path;
        if (!entry (handle))
            return "ModuleEntry failed";
        factory = owned (getFactory());
        return factory != nullptr ? std::string() : "GetPluginFactory gave nothing";
    }

    // The module stays loaded until the process ends, as most hosts keep it.
    void exit()
    {
        factory = nullptr;
        if (handle == nullptr)
            return;
        if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            moduleExit();
        handle = nullptr;
    }
};

std::string programLabel (const Parameters& p, int index)
{
    return format ("program %d \"%s\"", index,
                   index >= 0 && index < (int) p.programNames.size() ? p.programNames[(size_t) index].c_str() : "?");
}

class Host;

// Takes the host's lock for every callback, as a host that serialises everything does.
struct ComponentHandler final : HostObject<Vst::IComponentHandler>
{
    explicit ComponentHandler (Host& h) : host (h) {}

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override;
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override;
    tresult PLUGIN_API endEdit (Vst::ParamID id) override;
    tresult PLUGIN_API restartComponent (int32 flags) override;

    Host& host;
    std::atomic<int> gestures{0}, restarts{0};
};

class Host
{
public:
    HostLock lock;
    HostApplication application;
    ComponentHandler handler{*this};
    RunLoopFrame frame{lock};
    Module module;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
    IPtr<IPlugView> view;
    Parameters params;
    std::atomic<int32> latency{-1};
    bool active = false;

    static constexpr double sampleRate = 48000.0;
    static constexpr int32 blockSize = 256;

    // Loads, creates, initialises and connects component and controller, then reads the parameters.
    // Returns what went wrong, if anything.
    std::string open (const std::string& bundle)
    {
        if (auto error = module.load (bundle); !error.empty())
            return error;
        return create();
    }

    // A new instance from the loaded module, as `open` makes the first.
    std::string create()
    {
        latency = -1;
        PClassInfo info{};
        TUID componentId{};
        bool found = false;
        for (int32 i = 0; i < module.factory->countClasses() && !found; ++i)
            if (module.factory->getClassInfo (i, &info) == kResultOk &&
                std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (componentId, info.cid, sizeof (TUID));
                found = true;
            }
        if (!found)
            return "the factory has no audio module class";

        lock.call ("IPluginFactory::createInstance (component) and IComponent::initialize",
                   [&]
                   {
                       Vst::IComponent* c = nullptr;
                       if (module.factory->createInstance (reinterpret_cast<const char*> (componentId),
                                                           Vst::IComponent::iid,
                                                           reinterpret_cast<void**> (&c)) == kResultOk &&
                           c != nullptr)
                       {
                           component = owned (c);
                           component->initialize (&application);
                       }
                   });
        if (component == nullptr)
            return "the factory made no component";
        processor = FUnknownPtr<Vst::IAudioProcessor> (component);

        TUID controllerId{};
        lock.call ("IComponent::getControllerClassId, IPluginFactory::createInstance (controller), "
                   "IEditController::initialize",
                   [&]
                   {
                       Vst::IEditController* c = nullptr;
                       if (component->getControllerClassId (controllerId) == kResultOk &&
                           module.factory->createInstance (reinterpret_cast<const char*> (controllerId),
                                                           Vst::IEditController::iid,
                                                           reinterpret_cast<void**> (&c)) == kResultOk &&
                           c != nullptr)
                       {
                           controller = owned (c);
                           controller->initialize (&application);
                       }
                   });
        if (processor == nullptr || controller == nullptr)
            return "no audio processor or no separate edit controller";

        componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
        controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return "component or controller is no connection point";
        lock.call ("IConnectionPoint::connect, both ways",
                   [&]
                   {
                       componentPoint->connect (controllerPoint);
                       controllerPoint->connect (componentPoint);
                   });

        // The controller learns the component's state, as a host does once both exist.
        const auto initial = getState();
        lock.call ("IEditController::setComponentState (initial state)",
                   [&]
                   {
                       MemoryStream stream (initial);
                       controller->setComponentState (&stream);
                   });

        // The handler comes once the parameters are known: its callbacks name them, from any thread.
        if (params.program == Vst::kNoParamId)
            readParameters();
        lock.call ("IEditController::setComponentHandler", [&] { controller->setComponentHandler (&handler); });
        if (params.program == Vst::kNoParamId || params.programCount < 2 || params.axis ('X') == Vst::kNoParamId)
            return "no program-change parameter or no WXYZ X parameter";

        lock.call ("IAudioProcessor::setBusArrangements, IComponent::activateBus",
                   [&]
                   {
                       Vst::SpeakerArrangement in = Vst::SpeakerArr::kStereo, out = Vst::SpeakerArr::kStereo;
                       processor->setBusArrangements (&in, 1, &out, 1);
                       component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
                       component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
                   });
        return {};
    }

    void readParameters()
    {
        lock.call ("IEditController::getParameterInfo and getParamStringByValue",
                   [&]
                   {
                       for (int32 i = 0; i < controller->getParameterCount(); ++i)
                       {
                           Vst::ParameterInfo info{};
                           if (controller->getParameterInfo (i, info) != kResultOk)
                               continue;
                           params.byTitle[narrow (info.title)] = info.id;
                           params.titles[info.id] = narrow (info.title);
                           if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
                           {
                               params.program = info.id;
                               params.programCount = info.stepCount + 1;
                           }
                       }
                       for (int i = 0; i < params.programCount && params.program != Vst::kNoParamId; ++i)
                       {
                           Vst::String128 name{};
                           controller->getParamStringByValue (params.program, programValue (i), name);
                           params.programNames.push_back (narrow (name));
                       }
                   });
    }

    Vst::ParamValue programValue (int index) const { return (double) index / (double) (params.programCount - 1); }

    int programNamed (const char* name) const
    {
        const int index = params.programIndex (name);
        if (index < 0)
        {
            say ("FAIL", "no factory program named \"%s\"", name);
            std::printf ("RESULT %s FAIL no factory program named \"%s\"\n", caseName.c_str(), name);
            std::fflush (stdout);
            _exit (1); // threads may be running
        }
        return index;
    }

    // What the plug-in's component says its state is.
    std::vector<char> getState()
    {
        MemoryStream stream;
        lock.call ("IComponent::getState", [&] { component->getState (&stream); });
        return stream.bytes;
    }

    // A state loaded as a host loads a preset saved for the plug-in: into the component, then the controller.
    void setState (const std::vector<char>& blob)
    {
        const HostLock::Held held (lock, "loading a saved state");
        {
            MemoryStream stream (blob);
            lock.call ("IComponent::setState", [&] { component->setState (&stream); });
        }
        {
            MemoryStream stream (blob);
            lock.call ("IEditController::setComponentState", [&] { controller->setComponentState (&stream); });
        }
    }

    // A host's program change from its GUI: the controller's program parameter, and the same value
    // queued for the next process call, as Ardour's program change does.
    void setProgram (int index)
    {
        lock.call ("IEditController::setParamNormalized (" + programLabel (params, index) + ")",
                   [&] { controller->setParamNormalized (params.program, programValue (index)); });
        queueForProcess (params.program, programValue (index));
    }

    void setupProcessing()
    {
        lock.call ("IAudioProcessor::setupProcessing",
                   [&]
                   {
                       Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, blockSize, sampleRate};
                       processor->setupProcessing (setup);
                   });
    }

    void activate()
    {
        lock.call ("IComponent::setActive (true)", [&] { component->setActive (true); });
        lock.call ("IAudioProcessor::setProcessing (true)", [&] { processor->setProcessing (true); });
        active = true;
    }

    void deactivate()
    {
        if (!active)
            return;
        lock.call ("IAudioProcessor::setProcessing (false)", [&] { processor->setProcessing (false); });
        lock.call ("IComponent::setActive (false)", [&] { component->setActive (false); });
        active = false;
    }

    // The GUI thread's loop turns until the plug-in has reported its latency, at most `ms`.
    bool waitForLatency (int ms)
    {
        idle (ms, [this] { return latency.load() >= 0; });
        return latency.load() >= 0;
    }

    // Holds the lock (the caller holds it already) until the plug-in's message thread waits for
    // it, at most `ms`: then a latency report or a gesture is surely on its way.
    bool waitForCallbackAtTheLock (int ms)
    {
        return waitUntil ([this] { return lock.pluginWaiting.load() > 0; }, ms);
    }

    bool waitUntil (const std::function<bool()>& condition, int ms)
    {
        const Doing doing ("holding the host lock until another thread waits for it");
        const auto end = Clock::now() + std::chrono::milliseconds (patientMs (ms));
        while (Clock::now() < end)
        {
            if (condition())
                return true;
            sleepMs (1);
        }
        return false;
    }

    // Changes for the next process call, from any thread.
    void queueForProcess (Vst::ParamID id, Vst::ParamValue value)
    {
        const std::lock_guard<std::mutex> guard (pendingMutex);
        pending.push_back ({id, value});
    }

    void takePending (ParamChanges& into)
    {
        into.clear();
        const std::lock_guard<std::mutex> guard (pendingMutex);
        for (const auto& [id, value] : pending)
        {
            int32 index = 0;
            if (auto* q = into.addParameterData (id, index))
                q->addPoint (0, value, index);
        }
        pending.clear();
    }

    //==============================================================================
    // Editor.

    std::string openEditor()
    {
        frame.display = XOpenDisplay (nullptr);
        if (frame.display == nullptr)
            return "no X display";
        const int screen = DefaultScreen (frame.display);
        frame.window = XCreateSimpleWindow (frame.display, RootWindow (frame.display, screen), 0, 0, 800, 600, 0,
                                            BlackPixel (frame.display, screen), BlackPixel (frame.display, screen));
        XMapWindow (frame.display, frame.window);
        XFlush (frame.display);

        lock.call (
            "IEditController::createView, IPlugView::setFrame and attached",
            [&]
            {
                view = owned (controller->createView (Vst::ViewType::kEditor));
                if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
                    return;
                view->setFrame (&frame);
                if (view->attached (reinterpret_cast<void*> (frame.window), kPlatformTypeX11EmbedWindowID) != kResultOk)
                    view = nullptr;
                ViewRect size{};
                if (view != nullptr && view->getSize (&size) == kResultOk && size.getWidth() > 0)
                {
                    XResizeWindow (frame.display, frame.window, (unsigned) size.getWidth(),
                                   (unsigned) size.getHeight());
                    XFlush (frame.display);
                }
            });
        return view != nullptr ? std::string() : "the controller gave no editor that embeds in an X11 window";
    }

    void closeEditor()
    {
        if (view != nullptr)
        {
            lock.call ("IPlugView::removed and setFrame (nullptr)",
                       [&]
                       {
                           view->removed();
                           view->setFrame (nullptr);
                       });
            lock.call ("IPlugView::release", [&] { view = nullptr; });
        }
        if (frame.display != nullptr)
        {
            XDestroyWindow (frame.display, frame.window);
            XCloseDisplay (frame.display);
            frame.display = nullptr;
        }
    }

    // The GUI thread between steps: the run loop (with the editor open), and now and then a
    // look at the program parameter under the lock, as a host's GUI refreshes its controls.
    void idle (int ms, const std::function<bool()>& until = {})
    {
        idleUntil (Clock::now() + std::chrono::milliseconds (patientMs (ms)), until);
    }

    void idleUntil (Clock::time_point end, const std::function<bool()>& until = {})
    {
        while (Clock::now() < end && !(until && until()))
        {
            frame.runOnce ((int) std::clamp<int64> (
                std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count(), 0, 5));
            lock.call ("IEditController::getParamNormalized (program), from the GUI",
                       [&] { return controller->getParamNormalized (params.program); });
        }
    }

    //==============================================================================
    // Taking the plug-in apart.

    void disconnect()
    {
        lock.call ("IConnectionPoint::disconnect, both ways",
                   [&]
                   {
                       controllerPoint->disconnect (componentPoint);
                       componentPoint->disconnect (controllerPoint);
                   });
    }

    void releaseComponent()
    {
        disconnect();
        lock.call ("IComponent::terminate", [&] { component->terminate(); });
        lock.call ("IComponent::release",
                   [&]
                   {
                       componentPoint = nullptr;
                       processor = nullptr;
                       component = nullptr;
                   });
    }

    void releaseController()
    {
        lock.call ("IEditController::terminate", [&] { controller->terminate(); });
        lock.call ("IEditController::release",
                   [&]
                   {
                       controllerPoint = nullptr;
                       controller = nullptr;
                   });
    }

    // The usual order: disconnect, terminate both, then release both.
    void close()
    {
        tearDown (false);
        module.exit();
    }

    // Takes the instance apart, the module stays: the controller or the component terminated first,
    // as hosts differ.
    void tearDown (bool controllerFirst)
    {
        closeEditor();
        deactivate();
        disconnect();
        const auto terminateComponent = [&] { lock.call ("IComponent::terminate", [&] { component->terminate(); }); };
        const auto terminateController = [&]
        { lock.call ("IEditController::terminate", [&] { controller->terminate(); }); };
        if (controllerFirst)
            terminateController();
        terminateComponent();
        if (!controllerFirst)
            terminateController();
        lock.call ("IComponent::release and IEditController::release",
                   [&]
                   {
                       componentPoint = controllerPoint = nullptr;
                       processor = nullptr;
                       component = nullptr;
                       controller = nullptr;
                   });
        const std::lock_guard<std::mutex> guard (pendingMutex);
        pending.clear(); // meant for the instance that went
    }

private:
    std::mutex pendingMutex;
    std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> pending;
};

template <typename Fn> tresult underHostLock (Host& host, const std::string& what, Fn&& fn)
{
    return host.lock.fromPlugin (what, std::forward<Fn> (fn));
}

tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID id)
{
    ++gestures;
    return underHostLock (host, "IComponentHandler::beginEdit (" + host.params.title (id) + ")",
                          [] { return kResultOk; });
}

tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    return underHostLock (host,
                          format ("IComponentHandler::performEdit (%s, %.3f)", host.params.title (id).c_str(), value),
                          [] { return kResultOk; });
}

tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID id)
{
    return underHostLock (host, "IComponentHandler::endEdit (" + host.params.title (id) + ")",
                          [] { return kResultOk; });
}

tresult PLUGIN_API ComponentHandler::restartComponent (int32 flags)
{
    ++restarts;
    return underHostLock (host, "IComponentHandler::restartComponent (" + restartFlags (flags) + ")",
                          [&]
                          {
                              if ((flags & Vst::kLatencyChanged) != 0 && host.processor != nullptr)
                                  host.latency =
                                      host.lock.call ("IAudioProcessor::getLatencySamples, from restartComponent",
                                                      [&] { return host.processor->getLatencySamples(); });
                              return kResultOk;
                          });
}

//==============================================================================
// The audio thread: process() in a loop, each call under the host's lock as under Ardour's
// process lock, with a moving transport and whatever the host queued as parameter changes.

class AudioThread
{
public:
    // `programChanges`: programs changed from this thread, as MIDI program changes reach Ardour on
    // its process thread: the first in the first cycle, then one every few cycles. `playing`: the
    // transport rolls.
    AudioThread (Host& h, std::vector<int> programChanges = {}, bool playing = true)
        : host (h), programs (std::move (programChanges)), rolling (playing)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        if (!thread.joinable())
            return;
        quit = true;
        thread.join();
    }

    bool programsDone() const { return programsSent.load() == programs.size(); }
    int64 blocks() const { return blockCount.load(); }

private:
    // Ardour's program change: the controller's program parameter, set on this thread, and the
    // same value in the process call's parameter changes.
    void sendNextProgram()
    {
        const int index = programs[programsSent.load()];
        host.lock.call ("IEditController::setParamNormalized (" + programLabel (host.params, index) +
                            "), a MIDI program change",
                        [&] { host.controller->setParamNormalized (host.params.program, host.programValue (index)); });
        host.queueForProcess (host.params.program, host.programValue (index));
        ++programsSent;
    }

    void run()
    {
        Tracker::get().nameThisThread ("audio thread");
        std::array<std::array<float, Host::blockSize>, 2> in{}, out{};
        std::array<float*, 2> inputs{in[0].data(), in[1].data()}, outputs{out[0].data(), out[1].data()};
        Vst::AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inputs.data();
        outBus.channelBuffers32 = outputs.data();

        Vst::ProcessContext context{};
        context.state = (rolling ? (uint32) Vst::ProcessContext::kPlaying : 0u) | Vst::ProcessContext::kTempoValid |
                        Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kProjectTimeMusicValid;
        context.sampleRate = Host::sampleRate;
        context.tempo = 120.0;
        context.timeSigNumerator = context.timeSigDenominator = 4;

        ParamChanges inChanges, outChanges;
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = Host::blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &inChanges;
        data.outputParameterChanges = &outChanges;
        data.processContext = &context;

        while (!quit)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < Host::blockSize; ++i)
                    in[(size_t) c][(size_t) i] =
                        0.25f * (float) std::sin (0.05 * (double) (context.projectTimeSamples + i) + c);
            {
                const HostLock::Held held (host.lock, "the audio thread's process cycle");
                const auto block = blockCount.load();
                if (programsSent.load() < programs.size() && block % 12 == 0)
                    sendNextProgram();
                host.takePending (inChanges);
                outChanges.clear();
                host.lock.call ("IAudioProcessor::process", [&] { return host.processor->process (data); });
            }
            if (rolling)
                context.projectTimeSamples += Host::blockSize;
            context.projectTimeMusic = (double) context.projectTimeSamples / Host::sampleRate * context.tempo / 60.0;
            ++blockCount;
            // Faster than real time, yet leaving the lock free most of the time, as a real cycle does.
            sleepMs (2);
        }
    }

    Host& host;
    std::vector<int> programs;
    bool rolling;
    std::thread thread;
    std::atomic<bool> quit{false};
    std::atomic<size_t> programsSent{0};
    std::atomic<int64> blockCount{0};
};

//==============================================================================
// The cases. Each runs in a process of its own: the plug-in's message thread is the process's,
// and a hang leaves threads that can never be joined.

struct Context
{
    Host& host;
    bool editor;
    int failures = 0;

    void check (bool ok, const std::string& what, const std::string& saw = {})
    {
        if (ok)
            return say ("ok", "%s", what.c_str());
        ++failures;
        say ("FAIL", "%s%s%s", what.c_str(), saw.empty() ? "" : ": ", saw.c_str());
    }

    void checkPreset (const std::string& what, const std::string& name)
    {
        const auto state = readPluginState (host.getState());
        check (state.valid && state.presetName == name, what + ": the component's state names \"" + name + "\"",
               state.valid ? "it names \"" + state.presetName + "\"" : "no readable state");
    }
};

using Body = std::function<void (Context&)>;

struct Case
{
    const char* name;
    bool editor;
    const char* what;
    Body body;
    // Rounds, for a case that repeats its steps on new instances, shared out among processes that
    // run side by side: each has its own plug-in message thread and its own timing.
    int rounds = 0;
    int processes = 1;
};

// What this process's share of a case's rounds is: its number among the case's processes, and the
// rounds of them all (the case's own unless given).
struct Share
{
    int process = 0, processes = 1, rounds = 0;
    unsigned seed = 0;

    int mine() const { return rounds / processes + (process < rounds % processes ? 1 : 0); }
};
Share share;

// Activation under the host's lock, held until the plug-in's latency report waits at it, with
// the audio thread started and waiting too, first in line; `then` runs before the lock is let go.
void activateHoldingTheLock (Context& c, std::unique_ptr<AudioThread>& audio, const std::function<void()>& then = {},
                             std::vector<int> programs = {})
{
    const HostLock::Held held (c.host.lock, "adding the plug-in: activation and what follows, as one step");
    c.host.setupProcessing();
    audio = std::make_unique<AudioThread> (c.host, std::move (programs));
    c.host.waitUntil ([&] { return c.host.lock.waiting.load() > 0; }, 1000); // the audio thread queues first
    c.host.activate();
    // With the editor open the host's GUI thread is the plug-in's message thread: the report
    // comes at once, on this thread.
    if (!c.editor && !c.host.waitForCallbackAtTheLock (1000))
        say ("note", "no callback reached the host's lock after activation");
    if (then)
        then();
}

void settle (Context& c, int ms = 300)
{
    c.host.idle (ms);
}

void activateAndSettle (Context& c, std::unique_ptr<AudioThread>& audio, bool playing = true)
{
    c.host.lock.call ("setupProcessing and activation",
                      [&]
                      {
                          c.host.setupProcessing();
                          c.host.activate();
                      });
    audio = std::make_unique<AudioThread> (c.host, std::vector<int>{}, playing);
    settle (c);
}

// A state saved with "Copper Teeth"; the current program is "Punched Card" afterwards.
struct SavedState
{
    std::vector<char> blob;
    PluginState state;
};

SavedState saveAnotherState (Context& c)
{
    SavedState saved;
    c.host.setProgram (c.host.programNamed ("Copper Teeth"));
    settle (c, 150);
    saved.blob = c.host.getState();
    saved.state = readPluginState (saved.blob);
    c.host.setProgram (c.host.programNamed ("Punched Card"));
    settle (c, 150);
    c.check (saved.state.valid && saved.state.presetName == "Copper Teeth",
             "setup: a saved state names \"Copper Teeth\"", "it names \"" + saved.state.presetName + "\"");
    return saved;
}

void checkStateRestored (Context& c, const SavedState& saved, const std::string& when)
{
    const auto now = readPluginState (c.host.getState());
    c.check (now.valid && differences (saved.state, now).empty(),
             "after the state set " + when + ", the component gives back the same values",
             differences (saved.state, now));
}

// Moves WXYZ X from the host's GUI. With the transport stopped the controller passes the value on
// to the processor at once; a copy queued for the processor would only arrive after the host's
// next step and undo a state set in it.
void moveAxis (Context& c, Vst::ParamValue value)
{
    const auto axis = c.host.params.axis ('X');
    c.host.lock.call ("IEditController::setParamNormalized (WXYZ X)",
                      [&] { c.host.controller->setParamNormalized (axis, value); });
}

// Short lives, over and over: a host makes the plug-in, starts it, loads a state the plug-in wrote
// or one of its programs, and takes it apart again 0 to 150 ms later, as when a session is opened and
// closed at once or a preset browser tries the plug-in out. Whatever the plug-in still passes on of
// what the host set must be over, or never start, by the time the host has taken it apart. The
// rounds vary what may matter: a program from the GUI thread and the process call, or from the audio
// thread as MIDI; which of the two states or programs; the controller terminated before the component
// or after.
enum class Load
{
    state,
    program
};

void shortLives (Context& c, Load load)
{
    const auto saved = saveAnotherState (c);
    const std::array<std::vector<char>, 2> states{saved.blob, c.host.getState()};
    const std::array<int, 2> programs{c.host.programNamed ("Copper Teeth"), c.host.programNamed ("Wet Paper")};
    c.host.tearDown (false);

    const int rounds = share.mine();
    std::mt19937 random (share.seed + (unsigned) share.process);
    std::uniform_int_distribution<int> lifetimeUs (0, 150000);
    say ("note", "%d rounds (process %d of %d), seed %u", rounds, share.process + 1, share.processes, share.seed);
    const auto started = Clock::now();
    for (int round = 0; round < rounds; ++round)
    {
        currentRound = round;
        const auto lifetime = std::chrono::microseconds (lifetimeUs (random));
        const bool fromAudioThread = load == Load::program && round % 2 == 1;
        const bool controllerFirst = round / 2 % 2 == 0;
        const size_t which = (size_t) (round / 4 % 2);

        if (const auto error = c.host.create(); !error.empty())
            return c.check (false, format ("round %d: an instance is made", round), error);
        if (const auto error = c.editor ? c.host.openEditor() : std::string(); !error.empty())
            return c.check (false, format ("round %d: the editor opens", round), error);
        c.host.lock.call ("setupProcessing and activation",
                          [&]
                          {
                              c.host.setupProcessing();
                              c.host.activate();
                          });
        auto audio = std::make_unique<AudioThread> (c.host, fromAudioThread ? std::vector<int>{programs[which]}
                                                                            : std::vector<int>{});
        const auto end = Clock::now() + lifetime;
        if (load == Load::state)
            c.host.setState (states[which]);
        else if (!fromAudioThread)
            c.host.setProgram (programs[which]);
        c.host.idleUntil (end);
        // The framework's wrapper waits for its message thread in disconnect and release; that thread may
        // be waiting for the host's lock with the latency report every instance sends once it is active.
        // A host that holds its lock across both cannot close the plug-in before the report is in.
        if (!c.host.waitForLatency (2000))
            return c.check (false, format ("round %d: the latency reaches the host", round));
        audio.reset();
        c.host.tearDown (controllerFirst);
    }
    currentRound = -1;
    c.host.module.exit();
    c.check (true, format ("%d instances made, loaded and closed within 150 ms, in %.0f s: every call returned", rounds,
                           std::chrono::duration<double> (Clock::now() - started).count()));
}

std::vector<Case> cases()
{
    // Ardour picks a factory preset right after adding the plug-in, still holding its lock, while
    // the plug-in's report of its latency waits for that lock.
    auto programRightAfterActivation = [] (Context& c)
    {
        const int copper = c.host.programNamed ("Copper Teeth"), punched = c.host.programNamed ("Punched Card");
        std::unique_ptr<AudioThread> audio;
        activateHoldingTheLock (c, audio,
                                [&]
                                {
                                    c.host.setProgram (punched);
                                    c.host.setProgram (copper);
                                });
        settle (c);
        c.check (c.host.latency.load() > 0, "the latency reached the host",
                 format ("restartComponent gave %d", c.host.latency.load()));
        c.checkPreset ("after the program changes", "Copper Teeth");
    };

    // MIDI program changes on the audio thread from its first cycle on, as a session starts with
    // one, while the latency report waits for the lock and the GUI thread takes it now and then.
    auto programsFromAudioThread = [] (Context& c)
    {
        std::vector<int> programs;
        for (const char* name : {"Punched Card", "Wet Paper", "INIT", "Torn Row", "Copper Teeth"})
            programs.push_back (c.host.programNamed (name));
        std::unique_ptr<AudioThread> audio;
        activateHoldingTheLock (c, audio, {}, programs);
        c.host.idle (10000, [&] { return audio->programsDone(); });
        c.check (audio->programsDone(), "every program change reached the audio thread's process cycle");
        settle (c);
        c.checkPreset ("after the last program change", "Copper Teeth");
    };

    // The same moment as the factory preset above, for a state saved and loaded by the host.
    auto stateGetRightAfterActivation = [] (Context& c)
    {
        saveAnotherState (c);
        std::unique_ptr<AudioThread> audio;
        PluginState got;
        activateHoldingTheLock (c, audio, [&] { got = readPluginState (c.host.getState()); });
        c.check (got.valid && got.presetName == "Punched Card",
                 "the state got right after activation names \"Punched Card\"", "it names \"" + got.presetName + "\"");
        settle (c);
    };

    auto stateSetRightAfterActivation = [] (Context& c)
    {
        const auto saved = saveAnotherState (c);
        std::unique_ptr<AudioThread> audio;
        activateHoldingTheLock (c, audio, [&] { c.host.setState (saved.blob); });
        settle (c);
        checkStateRestored (c, saved, "right after activation");
    };

    // The pad's engine answers a moved axis on its message thread with a gesture into the host,
    // which waits for the lock while the host changes a program or gets or sets the state.
    auto afterAxis = [] (const std::function<void (Context&, const SavedState&)>& step,
                         const std::function<void (Context&, const SavedState&)>& after)
    {
        return [step, after] (Context& c)
        {
            const auto saved = saveAnotherState (c);
            std::unique_ptr<AudioThread> audio;
            activateAndSettle (c, audio, false);
            const int gesturesBefore = c.host.handler.gestures.load();
            {
                const HostLock::Held held (c.host.lock, "moving WXYZ X and the host's next step, as one step");
                moveAxis (c, 0.9);
                if (!c.host.waitForCallbackAtTheLock (1000))
                    say ("note", "no callback from the pad reached the host's lock after the axis moved");
                step (c, saved);
            }
            settle (c);
            say ("note", "%d gestures reached the host since the axis moved",
                 c.host.handler.gestures.load() - gesturesBefore);
            after (c, saved);
        };
    };

    auto releaseComponentFirst = [] (bool programInBetween)
    {
        return [programInBetween] (Context& c)
        {
            std::unique_ptr<AudioThread> audio;
            activateAndSettle (c, audio);
            audio.reset();
            c.host.deactivate();
            settle (c, 100);
            c.host.releaseComponent();
            if (programInBetween)
                c.host.lock.call (
                    "IEditController::setParamNormalized (program), with the component gone",
                    [&] { c.host.controller->setParamNormalized (c.host.params.program, c.host.programValue (1)); });
            c.host.releaseController();
            c.host.module.exit();
            c.check (true, "every call returned");
        };
    };

    return {
        {"a-closed", false, "factory program under the host's lock right after activation",
         programRightAfterActivation},
        {"a-open", true, "the same with the editor open", programRightAfterActivation},
        {"b-closed", false, "program changes on the audio thread", programsFromAudioThread},
        {"b-open", true, "the same with the editor open", programsFromAudioThread},
        {"c-get-closed", false, "state get under the host's lock right after activation", stateGetRightAfterActivation},
        {"c-set-closed", false, "state set under the host's lock right after activation", stateSetRightAfterActivation},
        {"c-get-open", true, "the same get with the editor open", stateGetRightAfterActivation},
        {"c-set-open", true, "the same set with the editor open", stateSetRightAfterActivation},
        {"d-program", false, "program change while the pad's gesture waits for the lock",
         afterAxis ([] (Context& c, const SavedState&) { c.host.setProgram (c.host.programNamed ("Copper Teeth")); },
                    [] (Context& c, const SavedState&)
                    { c.checkPreset ("after the program change", "Copper Teeth"); })},
        {"d-get", false, "state get while the pad's gesture waits for the lock",
         afterAxis (
             [] (Context& c, const SavedState&)
             {
                 const auto got = readPluginState (c.host.getState());
                 c.check (got.valid, "the state got while the gesture waited is readable");
             },
             [] (Context&, const SavedState&) {})},
        {"d-set", false, "state set while the pad's gesture waits for the lock",
         afterAxis ([] (Context& c, const SavedState& saved) { c.host.setState (saved.blob); },
                    [] (Context& c, const SavedState& saved)
                    { checkStateRestored (c, saved, "while a gesture waited"); })},
        // Hosts deactivate under their lock too; the plug-in keeps its pad from writing from then on.
        {"d-deactivate", false, "deactivation while the pad's gesture waits for the lock",
         afterAxis ([] (Context& c, const SavedState&) { c.host.deactivate(); },
                    [] (Context& c, const SavedState&) { c.check (true, "every call returned"); })},
        {"e-release", false, "component released before the controller is terminated", releaseComponentFirst (false)},
        {"e-release-program", false, "the same with a program change in between", releaseComponentFirst (true)},
        {"f-state", false, "state set, closed 0-150 ms later, many times",
         [] (Context& c) { shortLives (c, Load::state); }, 2400, 8},
        {"f-state-open", true, "the same with the editor open", [] (Context& c) { shortLives (c, Load::state); }, 240,
         4},
        {"f-program", false, "program set, closed 0-150 ms later, many times",
         [] (Context& c) { shortLives (c, Load::program); }, 2400, 8},
        {"f-program-open", true, "the same with the editor open", [] (Context& c) { shortLives (c, Load::program); },
         240, 4},
    };
}

// A host keeps its process alive through an X error, whoever's request caused it: on a display
// with no window manager some window properties name atoms that do not exist.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

int runCase (const std::string& bundle, const Case& which, double watchdogSeconds)
{
    caseName = which.name;
    backtraceCommand = format ("gdb -p %d -batch -ex 'set pagination off' -ex 'thread apply all bt 30' 2>/dev/null"
                               " | grep -E '^(Thread|#)'",
                               (int) getpid());
    Tracker::get().nameThisThread ("GUI thread");
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::signal (s, onCrash);
    if (which.editor && std::getenv ("DISPLAY") == nullptr)
    {
        say ("skip", "no display for the editor (run under xvfb-run -a)");
        std::printf ("RESULT %s SKIP no display\n", which.name);
        return 0;
    }
    XSetErrorHandler (ignoreXError);
    const Watchdog watchdog (watchdogSeconds);

    Host host;
    if (const auto error = host.open (bundle); !error.empty())
    {
        say ("FAIL", "loading: %s", error.c_str());
        std::printf ("RESULT %s FAIL loading: %s\n", which.name, error.c_str());
        return 1;
    }
    host.idle (200);
    if (const auto error = which.editor ? host.openEditor() : std::string(); !error.empty())
    {
        say ("FAIL", "editor: %s", error.c_str());
        std::printf ("RESULT %s FAIL editor: %s\n", which.name, error.c_str());
        return 1;
    }

    Context c{host, which.editor};
    host.idle (200);
    which.body (c);
    if (host.component != nullptr)
        host.close();

    if (c.failures > 0)
        std::printf ("RESULT %s FAIL %d checks failed\n", which.name, c.failures);
    else
        std::printf ("RESULT %s PASS\n", which.name);
    std::fflush (stdout);
    return c.failures > 0 ? 1 : 0;
}

//==============================================================================
// The parent: one child process per case, a few at a time.

struct Child
{
    std::string name;
    int process = 0, processes = 1;
    pid_t pid = -1;
    int fd = -1;
    Clock::time_point started;
    std::string partial, output, result, lastLine;
    int repeats = 0; // of the last line: a plug-in that spins in an assertion writes it without end

    void take (const char* data, size_t size)
    {
        partial.append (data, size);
        for (size_t end; (end = partial.find ('\n')) != std::string::npos;)
        {
            addLine (partial.substr (0, end));
            partial.erase (0, end + 1);
        }
    }

    void addLine (const std::string& line)
    {
        // The plug-in may write to the same pipe without ending its line first.
        const std::string tag = "RESULT " + name + " ";
        if (const auto at = line.find (tag); at != std::string::npos)
        {
            result = line.substr (at + tag.size());
            if (at > 0)
                addLine (line.substr (0, at));
            return;
        }
        if (line == lastLine && !line.empty())
            return (void) ++repeats;
        flushRepeats();
        output += line + "\n";
        lastLine = line;
    }

    void flushRepeats()
    {
        if (repeats > 0)
            output += format ("(the line above %d more times)\n", repeats);
        repeats = 0;
    }

    void drain()
    {
        char chunk[4096];
        for (ssize_t n; (n = ::read (fd, chunk, sizeof (chunk))) > 0;)
            take (chunk, (size_t) n);
    }
};

std::string describeStatus (int status)
{
    if (WIFSIGNALED (status))
        return format ("CRASH signal %d (%s)", WTERMSIG (status), strsignal (WTERMSIG (status)));
    return format ("FAIL exit code %d without a result", WEXITSTATUS (status));
}

bool passed (const std::string& result)
{
    return result == "PASS" || result.rfind ("SKIP", 0) == 0;
}

pid_t startChild (const std::vector<std::string>& arguments, const char* caseToRun, int process, int& readEnd)
{
    int pipeFds[2];
    if (pipe (pipeFds) != 0)
        return -1;
    std::fflush (stdout);
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The plug-in's own messages and a sanitizer's reports join the case's lines.
        dup2 (pipeFds[1], 1);
        dup2 (pipeFds[1], 2);
        close (pipeFds[0]);
        close (pipeFds[1]);
        std::vector<const char*> argv{"/proc/self/exe"};
        for (const auto& a : arguments)
            argv.push_back (a.c_str());
        const auto processText = std::to_string (process);
        argv.push_back ("--case");
        argv.push_back (caseToRun);
        argv.push_back ("--process");
        argv.push_back (processText.c_str());
        argv.push_back (nullptr);
        execv ("/proc/self/exe", const_cast<char* const*> (argv.data()));
        _exit (127);
    }
    close (pipeFds[1]);
    fcntl (pipeFds[0], F_SETFL, O_NONBLOCK);
    readEnd = pipeFds[0];
    return pid;
}

// Each case's lines come as one block when it ends, so that the reports of cases that run side
// by side do not interleave.
int runAll (const std::vector<std::string>& arguments, const std::vector<const Case*>& chosen, int jobs,
            double watchdogSeconds)
{
    std::vector<Child> waiting, running;
    for (const auto* c : chosen)
        for (int process = 0; process < c->processes; ++process)
        {
            Child child;
            child.name = c->name;
            child.process = process;
            child.processes = c->processes;
            waiting.push_back (std::move (child));
        }
    std::vector<std::pair<std::string, std::string>> results;
    size_t next = 0;
    // A child whose own watchdog fails to end it (a hang in exit, a watchdog starved) is ended here.
    // A case of many rounds has its own watchdog for each call, and no more than that.
    const auto childLimit = std::chrono::duration<double> (watchdogSeconds * 4.0 + 600.0);

    while (next < waiting.size() || !running.empty())
    {
        for (; next < waiting.size() && (int) running.size() < jobs; ++next)
        {
            Child child = std::move (waiting[next]);
            child.started = Clock::now();
            child.pid = startChild (arguments, child.name.c_str(), child.process, child.fd);
            if (child.pid < 0)
                return 2;
            running.push_back (std::move (child));
        }

        std::vector<pollfd> fds;
        for (const auto& child : running)
            fds.push_back ({child.fd, POLLIN, 0});
        ::poll (fds.data(), (nfds_t) fds.size(), 200);

        for (auto it = running.begin(); it != running.end();)
        {
            it->drain();
            if (Clock::now() - it->started > childLimit)
            {
                kill (it->pid, SIGKILL);
                it->result = "HANG the case did not end and was killed";
            }
            int status = 0;
            if (waitpid (it->pid, &status, WNOHANG) != it->pid)
            {
                ++it;
                continue;
            }
            it->drain();
            if (!it->partial.empty())
                it->addLine (it->partial);
            it->flushRepeats();
            if (it->processes > 1)
                std::printf ("---- %s (process %d of %d)\n%s", it->name.c_str(), it->process + 1, it->processes,
                             it->output.c_str());
            else
                std::printf ("---- %s\n%s", it->name.c_str(), it->output.c_str());
            std::fflush (stdout);
            // A sanitizer speaks after the case's own result, through the exit code.
            auto result = it->result.empty() ? describeStatus (status) : it->result;
            if (passed (result) && !(WIFEXITED (status) && WEXITSTATUS (status) == 0))
                result = WIFSIGNALED (status)
                             ? describeStatus (status) + " after its checks passed"
                             : format ("FAIL exit code %d after its checks passed", WEXITSTATUS (status));
            if (it->processes > 1 && !passed (result))
                result += format (" (process %d of %d)", it->process + 1, it->processes);
            results.push_back ({it->name, result});
            close (it->fd);
            it = running.erase (it);
        }
    }

    int failed = 0;
    std::printf ("\nlocking host, case by case:\n");
    for (const auto& c : chosen)
    {
        // A case of several processes: its gravest result, a crash or a hang before a failed check,
        // and how many of them failed.
        const auto gravity = [] (const std::string& result)
        { return passed (result) ? 0 : result.rfind ("FAIL", 0) == 0 ? 1 : 2; };
        std::string shown;
        int failing = 0;
        for (const auto& [name, result] : results)
            if (name == c->name)
            {
                failing += passed (result) ? 0 : 1;
                if (shown.empty() || gravity (result) > gravity (shown))
                    shown = result;
            }
        if (c->processes > 1 && failing > 1)
            shown += format ("; %d of %d processes failed", failing, c->processes);
        failed += passed (shown) ? 0 : 1;
        std::printf ("  %-18s %-60s %s\n", c->name, c->what, shown.c_str());
    }
    std::printf (failed == 0 ? "locking host passed\n" : "locking host FAILED: %d of %zu cases\n", failed,
                 chosen.size());
    return failed == 0 ? 0 : 1;
}
// Whether a list of names, each a case's or a prefix ending in '*', names this case.
bool named (const std::string& list, const std::string& name)
{
    size_t start = 0;
    while (start <= list.size())
    {
        const auto end = std::min (list.find (',', start), list.size());
        const auto item = list.substr (start, end - start);
        if (item == name ||
            (!item.empty() && item.back() == '*' && name.rfind (item.substr (0, item.size() - 1), 0) == 0))
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    std::string bundle, only, skip, single;
    double watchdogSeconds = plainWatchdogSeconds;
    int jobs = 4;
    for (int i = 1; i < argc; ++i)
    {
        const std::string key = argv[i];
        if (key == "--list")
        {
            for (const auto& c : cases())
                std::printf ("%-18s %s\n", c.name, c.what);
            return 0;
        }
        if (i + 1 >= argc)
            break;
        const std::string value = argv[++i];
        if (key == "--vst3")
            bundle = value;
        else if (key == "--only")
            only = value;
        else if (key == "--skip")
            skip = value;
        else if (key == "--case")
            single = value;
        else if (key == "--watchdog")
            watchdogSeconds = std::max (1.0, std::atof (value.c_str()));
        else if (key == "--jobs")
            jobs = std::max (1, std::atoi (value.c_str()));
        else if (key == "--rounds")
            share.rounds = std::max (1, std::atoi (value.c_str()));
        else if (key == "--seed")
            share.seed = (unsigned) std::strtoul (value.c_str(), nullptr, 10);
        else if (key == "--process")
            share.process = std::max (0, std::atoi (value.c_str()));
    }
    if (bundle.empty())
    {
        std::fprintf (stderr,
                      "usage: %s --vst3 <bundle.vst3> [--only case,case] [--skip case,case] [--watchdog s] [--jobs n]"
                      " [--rounds n] [--seed n] | --list\n",
                      argv[0]);
        return 2;
    }

    // The plug-in writes its user files under the home folder: a scratch one keeps the real one untouched.
    std::string scratchHome;
    if (std::getenv ("OSMERE_LOCKING_HOST_CHILD") == nullptr)
    {
        char folder[] = "/tmp/osmere-locking-host-XXXXXX";
        if (mkdtemp (folder) != nullptr)
        {
            scratchHome = folder;
            setenv ("HOME", folder, 1);
            unsetenv ("XDG_CONFIG_HOME");
            unsetenv ("XDG_DATA_HOME");
        }
        setenv ("OSMERE_LOCKING_HOST_CHILD", "1", 1);
    }
    const auto removeScratchHome = [&] (int status)
    {
        if (!scratchHome.empty())
            std::filesystem::remove_all (scratchHome);
        return status;
    };

    patience = std::max (1.0, watchdogSeconds / plainWatchdogSeconds);
    const auto all = cases();
    if (!single.empty())
    {
        for (const auto& c : all)
            if (c.name == single)
            {
                share.processes = c.processes;
                share.rounds = share.rounds > 0 ? share.rounds : c.rounds;
                return removeScratchHome (runCase (bundle, c, watchdogSeconds));
            }
        std::fprintf (stderr, "no case %s\n", single.c_str());
        return 2;
    }

    std::vector<const Case*> chosen;
    for (const auto& c : all)
        if ((only.empty() || named (only, c.name)) && !named (skip, c.name))
            chosen.push_back (&c);
    // One seed for the run, shown by every process of a case, so that a failing run can be tried again.
    if (share.seed == 0)
        share.seed = std::random_device{}();
    std::vector<std::string> arguments{
        "--vst3", bundle, "--watchdog", format ("%g", watchdogSeconds), "--seed", std::to_string (share.seed)};
    if (share.rounds > 0)
        arguments.insert (arguments.end(), {"--rounds", std::to_string (share.rounds)});
    return removeScratchHome (runAll (arguments, chosen, jobs, watchdogSeconds));
}
