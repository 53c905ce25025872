// Many files through the chain at once: one thread per job, each file through instances of
// its own, so that a file renders the same whichever job takes it and whatever ran before.
#include "AudioFiles.h"
#include "Chain.h"
#include "Pending.h"
#include "Progress.h"
#include "Render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

// The bar counts audio time, so that files at different rates add up: a microsecond a unit.
constexpr int kUnitsPerSecond = 1000000;

int64_t units(int64_t frames, int sampleRate) {
    return static_cast<int64_t>(static_cast<double>(frames) * kUnitsPerSecond / sampleRate);
}

struct File {
    std::string input, output;
    int64_t plannedUnits = 0; // 0 when the file cannot be opened: its job says why
};

class Batch {
public:
    Batch(const RenderOptions& options, std::vector<File> files)
        : options_(options), files_(std::move(files)) {
        for (const File& f : files_)
            totalUnits_ += f.plannedUnits;
    }

    // Returns the number of files that failed.
    int run(int jobs) {
        Progress progress(totalUnits_, kUnitsPerSecond,
                          !options_.quiet && Progress::stderrIsTerminal());
        progress_ = &progress;
        std::vector<std::thread> threads;
        for (int j = 0; j < jobs; ++j)
            threads.emplace_back([this] { work(); });
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (finished_ < files_.size()) {
                progress.setPrefix(std::to_string(finished_) + "/" + std::to_string(files_.size()) +
                                   " files ");
                progress.update(doneUnits_.load());
                changed_.wait_for(lock, std::chrono::milliseconds(100));
            }
            progress.setPrefix(std::to_string(files_.size()) + "/" + std::to_string(files_.size()) +
                               " files ");
        }
        for (std::thread& t : threads)
            t.join();
        progress.finish();
        progress_ = nullptr;
        return failed_;
    }

private:
    // Tells the bar how far one file is.
    class Observer : public RenderObserver {
    public:
        Observer(Batch& batch) : batch_(batch) {}
        void note(const std::string& text) override { batch_.note(text); }
        void progressed(int64_t framesDone, int sampleRate) override {
            const int64_t now = units(framesDone, sampleRate);
            batch_.doneUnits_ += now - counted;
            counted = now;
        }
        int64_t counted = 0;

    private:
        Batch& batch_;
    };

    void work() {
        const ThreadCrashGuard guard;
        Observer observer(*this);
        for (std::size_t i = next_++; i < files_.size(); i = next_++) {
            const File& file = files_[i];
            RenderOptions options = options_;
            options.inputPath = file.input;
            options.outputPath = file.output;
            setCrashFile(file.input);
            observer.counted = 0;
            std::string failure;
            try {
                render(options, &observer);
            } catch (const RenderError& e) {
                failure = e.what();
            } catch (const std::exception& e) {
                failure = std::string("unexpected failure: ") + e.what();
            }
            setCrashFile("");
            // Whatever the file did, its share of the bar is done.
            doneUnits_ += file.plannedUnits - observer.counted;
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure.empty()) {
                // Each line names the file, once.
                if (failure.rfind(file.input + ": ", 0) != 0) failure = file.input + ": " + failure;
                progress_->clear();
                std::fprintf(stderr, "swirlgate-render: %s\n", failure.c_str());
                ++failed_;
            }
            ++finished_;
            changed_.notify_one();
        }
    }

    // Every file of a batch usually meets the chain the same way: each note once.
    void note(const std::string& text) {
        if (options_.quiet) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!notes_.insert(text).second) return;
        progress_->clear();
        std::fprintf(stderr, "swirlgate-render: note: %s\n", text.c_str());
    }

    const RenderOptions& options_;
    const std::vector<File> files_;
    int64_t totalUnits_ = 0;
    std::atomic<int64_t> doneUnits_{0};
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_; // the terminal, the counts below and the notes
    std::condition_variable changed_;
    std::size_t finished_ = 0;
    int failed_ = 0;
    std::set<std::string> notes_;
    Progress* progress_ = nullptr;
};

} // namespace

int renderBatch(const RenderOptions& options, const std::vector<std::string>& inputs,
                const std::string& outDir, const std::string& extension, int jobs) {
    try {
        outputFormat("output." + extension);
    } catch (const RenderError&) {
        throw RenderError("--format " + extension + ": use wav, flac, aiff or ogg");
    }
    checkTail(options);
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(outDir, ec) && !fs::is_directory(outDir, ec))
        throw RenderError("--out-dir " + outDir + ": is a file, not a folder");
    fs::create_directories(outDir, ec);
    if (ec) throw RenderError("--out-dir " + outDir + ": cannot make the folder: " + ec.message());

    std::vector<File> files;
    std::map<std::string, std::string> inputOf; // output name to the input that writes it
    std::vector<std::string> taken;
    // The inputs as the file system knows them, so that no render can replace one of them (a
    // folder rendered into itself holds earlier renders), whatever name leads there.
    std::map<std::pair<dev_t, ino_t>, std::string> inputAt;
    for (const std::string& input : inputs) {
        struct stat st {};
        if (stat(input.c_str(), &st) == 0) inputAt.emplace(std::pair(st.st_dev, st.st_ino), input);
    }
    for (const std::string& input : inputs) {
        File f{input, (fs::path(outDir) / renderedName(baseName(input), extension)).string()};
        const auto [at, added] = inputOf.emplace(f.output, input);
        if (!added)
            throw RenderError(input + ": " + at->second + " is also rendered to " + f.output +
                              "; rename one of them");
        struct stat st {};
        if (stat(f.output.c_str(), &st) == 0)
            if (const auto in = inputAt.find(std::pair(st.st_dev, st.st_ino)); in != inputAt.end())
                throw RenderError(input + ": its render " + f.output + " would replace the input " +
                                  in->second + "; choose another --out-dir");
        // Headers only: what the bar has ahead of it. A file that fails here fails in its job.
        try {
            const auto source = openSource(input);
            const int rate = source->sampleRate();
            f.plannedUnits =
                units(source->frames() + std::llround(options.tailSeconds * rate), rate);
        } catch (const RenderError&) {
        }
        taken.push_back(f.input);
        taken.push_back(f.output);
        files.push_back(std::move(f));
    }
    checkPresetFiles(options, taken);

    // The chain is set up once before any file, so that a fault in its options is one message
    // rather than one per file, and so that its preset files are saved once.
    std::vector<std::unique_ptr<PendingFile>> presets;
    // Each file's instances load and unload their modules; one more reference each keeps the
    // loader from mapping and relocating them again for every file.
    std::vector<std::shared_ptr<const void>> loaded;
    {
        Chain chain(options, 44100, 2);
        for (std::size_t i = 0; i < options.plugins.size(); ++i) {
            chain.plugins()[i]->savePresets(options.plugins[i], presets);
            loaded.push_back(chain.plugins()[i]->keepLoaded());
        }
    }

    if (jobs < 1) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    jobs = std::min(jobs, static_cast<int>(files.size()));
    Batch batch(options, files);
    const int failed = batch.run(jobs);

    std::vector<PendingFile*> pending;
    for (const auto& p : presets)
        pending.push_back(p.get());
    commitAll(pending.data(), static_cast<int>(pending.size()));

    const int rendered = static_cast<int>(files.size()) - failed;
    if (failed > 0) {
        std::fprintf(stderr, "swirlgate-render: %d of %zu files failed; %d rendered into %s\n",
                     failed, files.size(), rendered, outDir.c_str());
        return 2;
    }
    if (!options.quiet)
        std::fprintf(stderr, "swirlgate-render: rendered %d files into %s\n", rendered,
                     outDir.c_str());
    return 0;
}
