// sondrift-bench tempo FILE
//     Measures the tempo of FILE with the beat calculator's tempo finder, as the screen does for
//     a saved file (the file is linked into the documents folder of a temporary home and kept),
//     and prints it with two decimals, or "none" when the song has no tempo. Exit status 0 in
//     both cases, 1 with the reason on the standard error when the file cannot be read (no
//     decoder accepts it, or its rate lies outside 1 kHz … 768 kHz).
// sondrift-bench tempo-bare FILE
//     The same aubio calls in a bare loop, without the finder (the library's own cost), for the
//     comparison in bench/tempo.sh.

#include <aubio/aubio.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "beat/PRBpmFinder.h"
#include "bench/BenchCommands.h"
#include "tests/support/TestEnvironment.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MediaURL.h"

namespace {

namespace fs = std::filesystem;
using sondrift::beat::BpmFinderFailure;
using sondrift::beat::PRBpmFinder;

struct Answer : sondrift::beat::PRBpmFinderDelegate {
    std::optional<float> bpm;
    std::optional<BpmFinderFailure> failure;
    void beatsPerMinutes(float value) override { bpm = value; }
    void bpmFinderDidFail(BpmFinderFailure what, const sondrift::core::Error&) override {
        failure = what;
    }
};

int runTempo(const std::vector<std::string>& args);
int runTempoBare(const std::vector<std::string>& args);

const sondrift::bench::Command kTempo{
    "tempo", "FILE", "prints the tempo of FILE as the beat calculator finds it, or none", runTempo};
const sondrift::bench::Command kTempoBare{
    "tempo-bare", "FILE", "the tempo finder's aubio calls on FILE in a bare loop", runTempoBare};

int runTempo(const std::vector<std::string>& args) {
    if (args.size() != 1) return sondrift::bench::printUsage(kTempo);
    std::error_code ec;
    const fs::path song = fs::absolute(args[0], ec);
    if (ec || !fs::is_regular_file(song, ec)) {
        std::fprintf(stderr, "tempo: %s is not a file\n", args[0].c_str());
        return 1;
    }
    sondrift::core::TestEnvironment env(sondrift::core::TestEnvironment::ClockKind::Steady);
    const fs::path saved = env.documents() / song.filename();
    fs::create_symlink(song, saved, ec);
    if (ec) {
        std::fprintf(stderr, "tempo: %s\n", ec.message().c_str());
        return 1;
    }
    auto finder = std::make_shared<PRBpmFinder>();
    auto answer = std::make_shared<Answer>();
    finder->setDelegate(answer);
    finder->setNoDelete(true);
    finder->importSongFromLocalURL(sondrift::media::MediaURL::fileURLWithPath(saved),
                                   song.stem().string());
    env.runUntilIdle();
    if (answer->bpm) {
        std::printf("%.2f\n", static_cast<double>(*answer->bpm));
        return 0;
    }
    if (answer->failure == BpmFinderFailure::NoTempo) {
        std::printf("none\n");
        return 0;
    }
    // The finder tells only that the song cannot be read; the decoder says why.
    std::string why;
    if (sondrift::media::AudioDecoder::open(song, 0, 0, &why)) why = "no decoder accepts it";
    std::fprintf(stderr, "tempo: %s cannot be read: %s\n", args[0].c_str(), why.c_str());
    return 1;
}

int runTempoBare(const std::vector<std::string>& args) {
    if (args.size() != 1) return sondrift::bench::printUsage(kTempoBare);
    const uint_t hop = 256;
    aubio_source_t* source = new_aubio_source(args[0].c_str(), 0, hop);
    if (!source) return 1;
    const uint_t rate = aubio_source_get_samplerate(source);
    fvec_t* in = new_fvec(hop);
    fvec_t* out = new_fvec(2);
    aubio_tempo_t* tempo = new_aubio_tempo("default", 1024, hop, rate);
    uint_t read = 0;
    do {
        aubio_source_do(source, in, &read);
        aubio_tempo_do(tempo, in, out);
        if (out->data[0] != 0) (void)aubio_tempo_get_last_s(tempo);
    } while (read == hop);
    std::printf("%.2f\n", static_cast<double>(aubio_tempo_get_bpm(tempo)));
    del_aubio_tempo(tempo);
    del_fvec(in);
    del_fvec(out);
    del_aubio_source(source);
    return 0;
}

const bool kRegistered =
    sondrift::bench::registerCommand(kTempo) && sondrift::bench::registerCommand(kTempoBare);

}  // namespace
