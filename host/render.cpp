#include "render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace shost {

namespace {

// Colours are clamped only here, on the way into 8 bits; NaN writes 0.
uint8_t to_byte(double c)
{
    if (!(c > 0.0))
        return 0;
    if (c >= 1.0)
        return 255;
    return static_cast<uint8_t>(c * 255.0 + 0.5);
}

// Sub-pixel position k of n: a Hammersley set, the same on every platform.
void subpixel(int k, int n, double& sx, double& sy)
{
    sx = (k + 0.5) / n;
    double inv = 0.5, r = 0.0;
    for (unsigned bits = static_cast<unsigned>(k); bits; bits >>= 1, inv *= 0.5)
        if (bits & 1u)
            r += inv;
    sy = n == 1 ? 0.5 : r;
}

// Render threads kept from one pass to the next.  Starting a thread costs
// far more than waking a parked one (in a virtual machine seven new threads
// took from 0.4 to 5 ms to start, seven parked ones 0.1 to 0.35 ms to
// wake), and a pass of the defaults at 1024x1024 on 8 cores is over in
// 8 ms.  One render at a time uses the crew; a render that finds it busy
// starts threads of its own, as does the part of a render that wants more
// threads than there are cores.  The crew lives until the process ends:
// its threads wait outside any plug-in code, so a build may be unloaded
// while they wait.
// Starts a thread running f, kept in *keep or detached when keep is null;
// false when the system starts no more (a limit on threads or on memory for
// their stacks: a render asked for 1024 threads in a 32-bit process runs out
// of address space).
template <class F>
bool start_thread(F&& f, std::vector<std::thread>* keep)
{
    try {
        std::thread t(std::forward<F>(f));
        if (keep)
            keep->push_back(std::move(t));  // room was reserved: no throw
        else
            t.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

class Crew {
public:
    static Crew& instance()
    {
        static Crew* crew = new Crew();  // never destroyed, see above
        return *crew;
    }

    // Runs job on n threads of the crew (n <= limit()) while the caller goes
    // on, and answers how many took it: fewer when the system would start no
    // more threads.  wait() returns once all of them have returned.  Only
    // the holder of the crew (try_hold) may call these.
    bool try_hold() { return held_.try_lock(); }
    unsigned limit() const { return limit_; }
    unsigned start(unsigned n, const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (threads_ < n && start_thread([this] { serve(); }, nullptr))
            ++threads_;
        n = std::min(n, threads_);
        job_ = &job;
        wanted_ = n;
        taken_ = 0;
        running_ = n;
        lock.unlock();
        wake_.notify_all();
        return n;
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [this] { return running_ == 0; });
        job_ = nullptr;
        wanted_ = 0;
        lock.unlock();
        held_.unlock();
    }

private:
    Crew() : limit_(std::max(1u, std::thread::hardware_concurrency())) {}

    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return taken_ < wanted_; });
            ++taken_;
            const std::function<void()>& job = *job_;
            lock.unlock();
            job();
            lock.lock();
            if (--running_ == 0)
                finished_.notify_all();
        }
    }

    const unsigned limit_;
    std::mutex held_;  // held by the render using the crew
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    const std::function<void()>* job_ = nullptr;
    unsigned threads_ = 0;  // started so far, all of them serving
    unsigned wanted_ = 0;   // threads to take the current job
    unsigned taken_ = 0;    // of them, those that took it
    unsigned running_ = 0;  // of them, those not yet back
};

// The render's helper threads: from the crew when it is free, the rest (or
// all of them, when another render holds the crew) started for this pass.
// As many as the system will start: the rows go to whichever thread asks
// next, so fewer threads give the same image.
class Helpers {
public:
    Helpers(unsigned n, const std::function<void()>& job)
    {
        own_.reserve(n);  // before any thread runs the job
        Crew& crew = Crew::instance();
        unsigned wanted_of_crew = 0;
        if (n > 0 && crew.try_hold()) {
            crew_ = &crew;
            wanted_of_crew = std::min(n, crew.limit());
            count_ = crew.start(wanted_of_crew, job);
        }
        for (unsigned i = wanted_of_crew; i < n && start_thread(job, &own_); ++i)
            ++count_;
    }
    // The threads that took the job.
    unsigned count() const { return count_; }
    ~Helpers() { join(); }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    void join()
    {
        for (std::thread& t : own_)
            t.join();
        own_.clear();
        if (crew_)
            crew_->wait();
        crew_ = nullptr;
    }

private:
    Crew* crew_ = nullptr;
    std::vector<std::thread> own_;
    unsigned count_ = 0;
};

}  // namespace

bool sample_record(RenderObject object, double u, double v, double time, tx_channel_data& cd, tx_volume_data& vd)
{
    cd = tx_channel_data{};
    vd = tx_volume_data{};
    cd.t = time;
    cd.vd = &vd;
    const double x = 2.0 * u - 1.0;
    const double y = 1.0 - 2.0 * v;
    if (object == RenderObject::Plane) {
        // A unit plane facing the viewer: texture coordinates over [0, 1]^2,
        // world points over [-1, 1]^2 at z = 0.
        cd.p = tx_vector{u, 1.0 - v, 0.0};
        vd.p = tx_vector{x, y, 0.0};
        vd.n = tx_vector{0.0, 0.0, 1.0};
        cd.n = vd.n;
        return true;
    }
    // The unit sphere seen along -z; its texture point is the surface point
    // moved into the unit cube.
    const double rr = x * x + y * y;
    if (rr > 1.0)
        return false;
    const double z = std::sqrt(1.0 - rr);
    vd.p = tx_vector{x, y, z};
    vd.n = vd.p;
    cd.n = vd.p;
    cd.p = tx_vector{(x + 1.0) * 0.5, (y + 1.0) * 0.5, (z + 1.0) * 0.5};
    return true;
}

bool render(Shader& shader, const RenderSettings& s, Image& out, std::string& error,
            const std::function<void(double)>& progress)
{
    if (s.width < 1 || s.height < 1 || s.width > kMaxImageSide || s.height > kMaxImageSide) {
        error = "image size " + std::to_string(s.width) + "x" + std::to_string(s.height) + " is outside 1x1.." +
                std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide);
        return false;
    }
    if (s.samples < 1 || s.samples > kMaxSamples) {
        error = "samples per pixel " + std::to_string(s.samples) + " is outside 1.." + std::to_string(kMaxSamples);
        return false;
    }
    unsigned threads = s.threads ? s.threads : std::thread::hardware_concurrency();
    if (threads == 0)
        threads = 1;

    // Every pixel is written below.  An image of the same size that the
    // caller hands in lends its storage, so that a repeated render touches
    // no fresh pages before its threads start (the caller gets it back
    // untouched when the render fails before the first pixel).
    Image img;
    img.width = s.width;
    img.height = s.height;
    const size_t bytes = static_cast<size_t>(s.width) * s.height * 3;
    const bool borrowed = out.rgb.size() == bytes;
    if (borrowed)
        img.rgb.swap(out.rgb);
    else
        img.rgb.assign(bytes, 0);

    const tx_init_render irs{sizeof(tx_init_render), static_cast<int32_t>(threads), s.time, s.width, s.height};
    const int32_t ready = shader.init_render(irs);
    if (ready != TX_INITRENDER_OK) {
        shader.free_render();
        if (borrowed)
            out.rgb.swap(img.rgb);
        error = "the shader could not prepare its render (InitRender answered " + std::to_string(ready) + ")";
        return false;
    }

    // The counters sit on cache lines of their own, and each worker keeps
    // what it reads per pixel in its own locals, so that the threads share
    // no line that one of them writes for every sample.
    struct alignas(64) Counter {
        std::atomic<int> value{0};
    };
    Counter next_row, rows_done;
    // reporting: this worker is the calling thread and also reports.
    auto work = [&, settings = s, pixels = img.rgb.data()](bool reporting) {
        const RenderSettings& s = settings;
        for (int row = next_row.value++; row < s.height; row = next_row.value++) {
            for (int col = 0; col < s.width; ++col) {
                double r = 0.0, g = 0.0, b = 0.0;
                for (int k = 0; k < s.samples; ++k) {
                    double sx, sy;
                    subpixel(k, s.samples, sx, sy);
                    tx_channel_data cd;
                    tx_volume_data vd;
                    tx_vector c{0.1, 0.1, 0.1};  // background
                    if (sample_record(s.object, (col + sx) / s.width, (row + sy) / s.height, s.time, cd, vd))
                        c = shader.output(cd);
                    r += c.x;
                    g += c.y;
                    b += c.z;
                }
                uint8_t* px = pixels + (static_cast<size_t>(row) * s.width + col) * 3;
                px[0] = to_byte(r / s.samples);
                px[1] = to_byte(g / s.samples);
                px[2] = to_byte(b / s.samples);
            }
            const int done = ++rows_done.value;
            if (reporting)
                progress(static_cast<double>(done) / s.height);
        }
    };
    if (progress && threads > 1) {
        // The calling thread reports; the helpers colour.
        const std::function<void()> colour = [&work] { work(false); };
        Helpers helpers(threads, colour);
        if (helpers.count() == 0)
            work(true);  // no thread would start: the caller colours and reports
        while (rows_done.value.load() < s.height) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            progress(static_cast<double>(rows_done.value.load()) / s.height);
        }
        helpers.join();
    } else {
        // The calling thread colours beside threads - 1 helpers, and on one
        // thread reports after each row: a render on one thread uses no
        // other.
        const std::function<void()> colour = [&work] { work(false); };
        Helpers helpers(threads - 1, colour);
        work(progress != nullptr);
        helpers.join();
    }
    shader.free_render();
    out = std::move(img);
    return true;
}

uint64_t image_hash(const Image& image)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : image.rgb) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace shost
