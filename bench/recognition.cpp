// sondrift-bench catalogue MUSIC_DIR
//   Builds or updates the recognition catalogue of MUSIC_DIR in the home's caches folder and
//   prints the tracks, hashes, bytes on disk and seconds taken. Exit status 1, with the reason
//   on the standard error, when the pass could not run (MUSIC_DIR missing or unreadable: the
//   catalogue is then kept as it was).
// sondrift-bench recognize MUSIC_DIR CLIP...
//   Recognises each clip as the song-recognition screen does (a 44100 Hz mono 16-bit take
//   fingerprinted and looked up through the recognition kit) and prints one line per clip:
//   the clip's path, the recognised file's path or "-", the offset in the song in seconds,
//   the match score and the lookup time in milliseconds, separated by tabs. RECOGNIZE_EXPLAIN=1
//   adds, on the standard error, each take's best candidate with its score, the runner-up's
//   score, the speed, the offset, the alignment's distance above chance, and for a strong
//   alignment the weakest part's share of its votes at the match's place (see the catalogue's
//   time-consistency rule). A clip that cannot be read (no decoder accepts it, not a regular
//   file, no sound) gets its "-" line and its reason on the standard error, and the exit
//   status is then 1, after every other clip.
// sondrift-bench learn MUSIC_DIR CLIP
//   Learns MUSIC_DIR as the application does at start (a background pass on every core), then
//   recognises CLIP, and prints the process's resident memory before learning and after (in
//   all, its own, and the mapped pages of the catalogue's files).
// sondrift-bench synth-song SEED SECONDS OUT.wav
//   Writes a generated song (drums, bass, chords and a melody from SEED) for the
//   recognition benchmark's corpus.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchCommands.h"
#include "platform/core/AppHome.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/FfmpegError.h"
#include "platform/media/WaveWriter.h"
#include "platform/media/Resample.h"
#include "platform/services/FingerprintCatalogue.h"
#include "platform/services/GnMusicId.h"
#include "platform/services/LandmarkFingerprinter.h"

namespace {

using namespace sondrift;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::shared_ptr<services::FingerprintCatalogue> catalogueFor(const std::string& musicDir) {
    core::AppHome::setMusic(std::filesystem::absolute(musicDir));
    core::AppHome::createFolders();
    return services::FingerprintCatalogue::shared();
}

int runCatalogue(const std::vector<std::string>& args);
const bench::Command kCatalogue{"catalogue", "MUSIC_DIR",
                                "builds or updates the recognition catalogue of MUSIC_DIR in the home's caches",
                                runCatalogue};

int runCatalogue(const std::vector<std::string>& args) {
    if (args.size() != 1) return bench::printUsage(kCatalogue);
    auto catalogue = catalogueFor(args[0]);
    std::size_t lastShown = SIZE_MAX;
    catalogue->onProgress = [&](const services::CatalogueProgress& progress) {
        std::size_t percent = progress.filesTotal ? progress.filesDone * 100 / progress.filesTotal : 100;
        if (percent != lastShown && progress.indexing) {
            lastShown = percent;
            std::fprintf(stderr, "\rindexing %zu/%zu files (%zu%%)", progress.filesDone, progress.filesTotal, percent);
        }
    };
    services::CatalogueUpdate update = catalogue->update();
    std::fprintf(stderr, "\n");
    catalogue->onProgress = nullptr;
    auto stats = catalogue->stats();
    std::printf("tracks\t%zu\nhashes\t%zu\npeaks\t%zu\nbytes\t%ju\nindex_bytes\t%ju\nseconds\t%.3f\n", stats.songs,
                stats.landmarks, stats.peaks, stats.bytesOnDisk, stats.indexBytes, update.seconds);
    std::printf("audio_seconds\t%.1f\nadded\t%zu\nchanged\t%zu\nremoved\t%zu\nskipped\t%zu\nunchanged\t%zu\n",
                stats.audioSeconds, update.added, update.changed, update.removed, update.skipped, update.unchanged);
    if (update.seconds > 0 && update.audioSeconds > 0)
        std::printf("indexing_speed\t%.1f\n", update.audioSeconds / update.seconds);
    if (!update.failure.empty()) {
        std::fprintf(stderr, "catalogue: %s\n", update.failure.c_str());
        return 1;
    }
    return 0;
}

int runRecognize(const std::vector<std::string>& args);
const bench::Command kRecognize{"recognize", "MUSIC_DIR CLIP...",
                                "recognises each clip against the catalogue of MUSIC_DIR as the recognition screen does",
                                runRecognize};

int runRecognize(const std::vector<std::string>& args) {
    if (args.size() < 2) return bench::printUsage(kRecognize);
    auto catalogue = catalogueFor(args[0]);
    // As the application does: a stored catalogue answers at once (its first lookup loads it);
    // only a folder never learned is learned first.
    catalogue->stats();
    if (!catalogue->progress().ready) catalogue->update();
    services::GnMusicId musicId(nullptr, nullptr, catalogue);
    musicId.options().resultSingle(true, nullptr);
    std::vector<std::int16_t> block(1024);
    double fingerprintSeconds = 0;
    // RECOGNIZE_EXPLAIN=1 adds each take's best and runner-up scores on the standard error.
    const bool explain = std::getenv("RECOGNIZE_EXPLAIN") != nullptr;
    std::size_t unreadable = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& clip = args[i];
        std::string error;
        auto decoder = media::AudioDecoder::open(clip, 44100, 1, &error);
        if (!decoder) {
            // Unreadable is not "no match": said, and the exit status tells, after the others.
            std::fprintf(stderr, "recognize: %s cannot be read: %s\n", clip.c_str(), error.c_str());
            std::printf("%s\t-\t0\t0\t0\n", clip.c_str());
            ++unreadable;
            continue;
        }
        auto started = Clock::now();
        services::GnError gnError;
        musicId.fingerprintBegin(services::GnFingerprintType::Stream6, 44100, 16, 1, &gnError);
        std::vector<std::int16_t> take;
        std::int64_t read = 0;
        while (true) {
            read = decoder->read(block.data(), static_cast<std::int64_t>(block.size()));
            if (read <= 0) break;
            take.insert(take.end(), block.begin(), block.begin() + read);
            if (musicId.fingerprintWrite(block.data(), static_cast<std::size_t>(read) * 2, &gnError)) break;
        }
        musicId.fingerprintEnd(&gnError);
        if (take.empty()) {
            const std::string why =
                read < 0 ? "its sound cannot be decoded: " + media::ffmpegErrorText(int(read))
                         : "it holds no sound";
            std::fprintf(stderr, "recognize: %s cannot be read: %s\n", clip.c_str(), why.c_str());
            std::printf("%s\t-\t0\t0\t0\n", clip.c_str());
            ++unreadable;
            continue;
        }
        std::string fingerprint = musicId.fingerprintDataGet();
        fingerprintSeconds += secondsSince(started);
        auto lookupStarted = Clock::now();
        auto response =
            musicId.findAlbumsWithFingerprintData(fingerprint, services::GnFingerprintType::Stream6, &gnError);
        double lookupMs = secondsSince(lookupStarted) * 1000.0;
        if (explain) {
            // The catalogue's own view of the same take, for tuning: the best candidate with
            // its score and the runner-up's, from the peaks the kit computed.
            std::vector<float> samples = media::resampleMono(take.data(), take.size(), 44100,
                                                             services::LandmarkFingerprinter::kSampleRate);
            auto peaks = services::LandmarkFingerprinter::peaks(samples.data(), samples.size(),
                                                                services::LandmarkFingerprinter::kTakeDensity);
            auto match = catalogue->lookup(peaks);
            std::fprintf(stderr, "explain\t%s\t%d\t%s\t%d\t%d\t%.3f\t%.3f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\n", clip.c_str(),
                         static_cast<int>(match.status), match.candidate ? match.candidate->path.c_str() : "-",
                         match.score, match.runnerUpScore, match.speed, match.offsetSeconds, match.alignmentZ,
                         match.weakestPartShare, match.levelSpreadDb, match.elsewhereShare, match.elsewhereZ);
        }
        if (response && !response->albums().empty() && !response->albums()[0]->tracksMatched().empty()) {
            const auto& track = *response->albums()[0]->tracksMatched()[0];
            std::printf("%s\t%s\t%.3f\t%d\t%.3f\n", clip.c_str(), track.assetPath().c_str(),
                        track.matchPosition() / 1000.0, track.matchScore(), lookupMs);
        } else {
            if (gnError.isError()) std::fprintf(stderr, "recognize: %s: %s\n", clip.c_str(), gnError.description.c_str());
            std::printf("%s\t-\t0\t0\t%.3f\n", clip.c_str(), lookupMs);
        }
    }
    std::fprintf(stderr, "recognize: %zu clips, fingerprints %.1f ms each\n", args.size() - 1,
                 fingerprintSeconds * 1000.0 / static_cast<double>(args.size() - 1));
    if (unreadable > 0) {
        std::fprintf(stderr, "recognize: %zu of %zu clips cannot be read\n", unreadable,
                     args.size() - 1);
        return 1;
    }
    return 0;
}

// The process's resident memory in kilobytes (field: "VmRSS", or "RssAnon" for the memory of
// its own, or "RssFile" for pages of mapped files, which the system may drop and read again).
long residentKilobytes(const char* field = "VmRSS") {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    const std::string prefix = std::string(field) + ":";
    long kilobytes = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::string(line).rfind(prefix, 0) == 0) {
            kilobytes = std::strtol(line + prefix.size(), nullptr, 10);
            break;
        }
    std::fclose(status);
    return kilobytes;
}

int runLearn(const std::vector<std::string>& args);
const bench::Command kLearn{"learn", "MUSIC_DIR CLIP",
                            "learns MUSIC_DIR as the application does, recognises CLIP, prints the memory before and after",
                            runLearn};

int runLearn(const std::vector<std::string>& args) {
    if (args.size() != 2) return bench::printUsage(kLearn);
    auto catalogue = catalogueFor(args[0]);
    std::vector<std::int16_t> take(44100 * 6);
    {
        auto decoder = media::AudioDecoder::open(args[1], 44100, 1);
        if (!decoder) return 1;
        take.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, decoder->read(take.data(), static_cast<std::int64_t>(take.size())))));
    }
    services::GnMusicId musicId(nullptr, nullptr, catalogue);
    const long idle = residentKilobytes(), idleOwn = residentKilobytes("RssAnon");
    auto started = Clock::now();
    catalogue->startIndexing();
    catalogue->waitForIndexing();
    const double learning = secondsSince(started);
    services::GnError error;
    musicId.fingerprintBegin(services::GnFingerprintType::Stream6, 44100, 16, 1, &error);
    musicId.fingerprintWrite(take.data(), take.size() * 2, &error);
    musicId.fingerprintEnd(&error);
    auto response = musicId.findAlbumsWithFingerprintData(musicId.fingerprintDataGet(),
                                                          services::GnFingerprintType::Stream6, &error);
    const long after = residentKilobytes(), afterOwn = residentKilobytes("RssAnon");
    const long afterMapped = residentKilobytes("RssFile");
    auto stats = catalogue->stats();
    std::printf("rss_idle_kb\t%ld\nrss_after_kb\t%ld\nanon_idle_kb\t%ld\nanon_after_kb\t%ld\nfile_after_kb\t%ld\n"
                "learn_seconds\t%.3f\naudio_seconds\t%.1f\nsongs\t%zu\nmatched\t%d\n",
                idle, after, idleOwn, afterOwn, afterMapped, learning, stats.audioSeconds, stats.songs,
                response && !response->albums().empty() ? 1 : 0);
    return 0;
}

// A generated song: a tempo, a key and a four-chord loop from the seed; kick, snare and hats;
// a bass on the chord roots; sustained chords; a melody of random scale notes with a few
// harmonics. Mono 16-bit 44100 Hz.
int runSynthSong(const std::vector<std::string>& args);
const bench::Command kSynthSong{"synth-song", "SEED SECONDS OUT.wav",
                                "writes a generated song for the recognition benchmark", runSynthSong};

int runSynthSong(const std::vector<std::string>& args) {
    if (args.size() != 3) return bench::printUsage(kSynthSong);
    const unsigned seed = static_cast<unsigned>(std::strtoul(args[0].c_str(), nullptr, 10));
    const double seconds = std::strtod(args[1].c_str(), nullptr);
    if (seconds <= 0 || seconds > 3600) return bench::printUsage(kSynthSong);
    const int rate = 44100;
    std::mt19937 random(seed * 7919u + 17u);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> mix(frames, 0.0f);

    const double bpm = uniform(72, 168);
    const double beat = 60.0 / bpm;
    const int key = 40 + pick(12);  // MIDI note of the tonic, around E2
    static const int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
    static const int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
    const int* scale = pick(2) ? kMajor : kMinor;
    int progression[4];
    for (int& degree : progression) degree = pick(7);
    auto midiHz = [](double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); };
    const int harmonics = 2 + pick(5);
    std::vector<double> timbre(harmonics);
    for (double& h : timbre) h = uniform(0.1, 1.0);
    const double brightness = uniform(0.5, 1.5);

    auto addTone = [&](double start, double length, double hz, double gain, double attack, double decay) {
        auto first = static_cast<std::size_t>(start * rate);
        auto count = static_cast<std::size_t>(length * rate);
        for (std::size_t i = 0; i < count && first + i < frames; ++i) {
            double t = double(i) / rate;
            double envelope = std::min(1.0, t / attack) * std::exp(-t / decay);
            double value = 0;
            for (int h = 0; h < harmonics; ++h)
                value += timbre[h] / std::pow(h + 1, brightness) * std::sin(2 * M_PI * hz * (h + 1) * t);
            mix[first + i] += static_cast<float>(gain * envelope * value);
        }
    };
    std::normal_distribution<double> noise(0.0, 1.0);
    // Every song has its own drum kit.
    const double kickHz = uniform(40, 75), kickSweepHz = uniform(50, 170);
    const double snareHz = uniform(140, 330), snareDecay = uniform(12, 30), hatColour = uniform(0.25, 0.8);
    auto addDrum = [&](double start, int kind) {
        auto first = static_cast<std::size_t>(start * rate);
        double length = kind == 0 ? 0.35 : kind == 1 ? 0.2 : 0.05;
        double lowpass = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * rate) && first + i < frames; ++i) {
            double t = double(i) / rate;
            double value;
            if (kind == 0)
                value = 0.9 * std::sin(2 * M_PI * (kickHz + kickSweepHz * std::exp(-t * 30)) * t) * std::exp(-t * 9);
            else if (kind == 1)
                value = 0.5 * noise(random) * std::exp(-t * snareDecay) +
                        0.3 * std::sin(2 * M_PI * snareHz * t) * std::exp(-t * 25);
            else {
                double white = noise(random);
                lowpass += hatColour * (white - lowpass);
                value = 0.25 * (white - lowpass) * std::exp(-t * 60);
            }
            mix[first + i] += static_cast<float>(value);
        }
    };
    const double bar = 4 * beat;
    const int hatsPerBeat = 1 + pick(2) * 1;
    for (double start = 0; start < seconds; start += bar) {
        int chord = progression[static_cast<int>(start / bar) % 4];
        int root = key + scale[chord];
        int third = key + scale[(chord + 2) % 7] + ((chord + 2) >= 7 ? 12 : 0);
        int fifth = key + scale[(chord + 4) % 7] + ((chord + 4) >= 7 ? 12 : 0);
        for (int b = 0; b < 4; ++b) {
            double at = start + b * beat;
            addDrum(at, b % 2 == 0 ? 0 : 1);
            for (int h = 0; h < hatsPerBeat * 2; ++h) addDrum(at + h * beat / (hatsPerBeat * 2), 2);
            addTone(at, beat, midiHz(root), 0.35, 0.01, 0.4);
        }
        for (int note : {root + 12, third + 12, fifth + 12}) addTone(start, bar, midiHz(note), 0.08, 0.05, 1.5);
        // The melody: eighth and quarter notes from the scale, an octave or two up.
        for (double at = start; at < start + bar - 1e-6;) {
            double length = beat * (pick(3) == 0 ? 1.0 : 0.5);
            if (pick(5) != 0) {
                int degree = pick(7);
                int note = key + 24 + scale[degree] + 12 * pick(2);
                addTone(at, length * 1.2, midiHz(note), 0.18, 0.01, 0.3);
            }
            at += length;
        }
    }
    float peak = 1e-6f;
    for (float v : mix) peak = std::max(peak, std::fabs(v));
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(mix[i] / peak * 0.89 * 32767.0));
    auto writer = media::WaveWriter::create(args[2], rate, 1);
    return writer && writer->write(samples.data(), static_cast<std::int64_t>(samples.size())) && writer->finish()
               ? 0
               : 1;
}

const bool kRegistered = bench::registerCommand(kCatalogue) && bench::registerCommand(kRecognize) &&
                         bench::registerCommand(kSynthSong) && bench::registerCommand(kLearn);

}  // namespace
