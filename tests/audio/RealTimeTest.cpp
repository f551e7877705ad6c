// Counts what the render path allocates, frees and waits for. This binary replaces the global
// allocation functions and the mutex lock; the counters only run on a thread that armed them,
// and only while it renders.
#include "Signal.h"

#include "audio/AudioEngine.h"
#include "audio/ManualOutputDriver.h"
#include "audio/SourceStrip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <thread>

// glibc's own allocator entry points, which the counting replacements below forward to.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

thread_local bool t_armed = false;
std::atomic<int> g_allocations{0};
std::atomic<int> g_frees{0};
std::atomic<int> g_lockWaits{0};

struct Armed {
    Armed() { t_armed = true; }
    ~Armed() { t_armed = false; }
};

} // namespace

extern "C" {

void *malloc(size_t size)
{
    if (t_armed)
        ++g_allocations;
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    if (t_armed)
        ++g_allocations;
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    if (t_armed)
        ++g_allocations;
    return __libc_realloc(pointer, size);
}

void free(void *pointer)
{
    if (t_armed && pointer)
        ++g_frees;
    __libc_free(pointer);
}

// Any lock the render path takes counts, whether it would have waited or not: the render
// path may only try locks.
int pthread_mutex_lock(pthread_mutex_t *mutex)
{
    using Lock = int (*)(pthread_mutex_t *);
    static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (t_armed)
        ++g_lockWaits;
    return real(mutex);
}

} // extern "C"

void *operator new(size_t size)
{
    if (t_armed)
        ++g_allocations;
    if (void *p = __libc_malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *operator new[](size_t size)
{
    return operator new(size);
}

void operator delete(void *pointer) noexcept
{
    if (t_armed && pointer)
        ++g_frees;
    __libc_free(pointer);
}

void operator delete[](void *pointer) noexcept
{
    operator delete(pointer);
}

void operator delete(void *pointer, size_t) noexcept
{
    operator delete(pointer);
}

void operator delete[](void *pointer, size_t) noexcept
{
    operator delete(pointer);
}

using namespace corvella;
using namespace corvella::test;

TEST(RenderPath, CountingWorksInThisBinary)
{
    {
        Armed armed;
        static int *volatile escape;
        escape = new int(3);
        delete escape;
        std::mutex m;
        m.lock();
        m.unlock();
    }
    EXPECT_EQ(g_allocations.exchange(0), 1);
    EXPECT_EQ(g_frees.exchange(0), 1);
    EXPECT_EQ(g_lockWaits.exchange(0), 1);
}

TEST(RenderPath, NeitherAllocatesNorFreesNorLocksWhileAGraphRenders)
{
    const AudioFormat stereo48 = *AudioFormat::standard(48000, 2);
    const AudioFormat sources[] = {stereo48, *AudioFormat::standard(44100, 2),
                                   *AudioFormat::standard(48000, 1),
                                   *AudioFormat::standard(44100, 1)};
    auto driver = std::make_shared<ManualOutputDriver>();
    AudioEngine engine(driver);
    auto recordMixer = std::make_shared<MixerNode>();
    engine.attach(recordMixer);
    engine.connect(recordMixer, engine.mainMixerNode(), stereo48);
    // Each format once as a live source, whose rate the mixer corrects, and once played as is.
    std::vector<std::shared_ptr<PlayerNode>> players;
    std::vector<AudioFormat> formats;
    for (const bool live : {false, true}) {
        for (const auto &format : sources) {
            const SourceStrip strip = SourceStrip::add(engine, recordMixer, format);
            if (live)
                strip.player->setBacklogTarget(960);
            strip.player->setVolume(0.7f);
            strip.gain->setGlobalGain(2.0f);
            players.push_back(strip.player);
            formats.push_back(format);
        }
    }
    std::atomic<int> tapped{0};
    ASSERT_TRUE(recordMixer->installTap(0, 4096, stereo48,
                                        [&](const PcmBuffer &, const AudioTime &) { ++tapped; }));
    engine.start();
    for (auto &player : players)
        player->play();

    // A capture thread keeps scheduling buffers while the test thread renders.
    std::atomic<bool> capturing{true};
    std::atomic<int> completed{0};
    std::thread capture([&] {
        uint64_t frame = 0;
        while (capturing) {
            for (size_t i = 0; i < players.size(); ++i)
                players[i]->scheduleBuffer(toneBuffer(formats[i].sampleRate(),
                                                      formats[i].channelCount(), 480, 440, 0.3f,
                                                      frame),
                                           [&] { ++completed; });
            frame += 480;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    std::vector<float> left(1024), right(1024);
    float *out[2] = {left.data(), right.data()};
    // Counted from the very first cycle: the resamplers were made ready before the start.
    g_allocations = 0;
    g_frees = 0;
    g_lockWaits = 0;
    for (int i = 0; i < 400; ++i) {
        {
            Armed armed;
            driver->pull(out, i % 3 == 0 ? 1024 : 333);
        }
        if (i % 16 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    capturing = false;
    capture.join();

    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(g_frees.load(), 0);
    EXPECT_EQ(g_lockWaits.load(), 0);
    EXPECT_TRUE(eventually([&] { return tapped > 0 && completed > 0; }));
    engine.stop();
}
