// cmhost convert INPUT OUTPUT [--video CODEC[:key=value,...]] [--audio CODEC[:...]]
//                [--filter NAME[:key=value,...]]... [--no-video] [--no-audio]
//                [--seconds N] [--rtsp-transport auto|udp|tcp]
//
// Builds a graph with one branch per track it keeps. The importer that reads INPUT writes
// each track to a queue of its own; on its branch a track passes the filters of its media
// (the media a filter's info names), each after a decoder when it cannot take the track as
// it is, then an encoder when the output needs another codec; the one exporter of OUTPUT's
// container takes every branch. Every component is a format-map answer (Assembly.h).
//
// What a track becomes: the codec --video or --audio names (encoded again even when it is
// the track's own codec; "copy" keeps the track as it is). Without one: the track as it is
// when no filter touches it and the container carries its codec; else the container's
// usual codec (kUsualCodecs); for a container without one (WAV, YUV4MPEG2), the first
// format its exporter takes that the track can be turned into.
//
// A live INPUT (rtsp://) is recorded until it ends, for --seconds N of its media, or until
// SIGINT or SIGTERM (Pipeline.h); each of these finishes OUTPUT as at the end of a file.
// Both options go to its importer as its "seconds" and "transport" settings.
//
// A conversion that fails once OUTPUT was created removes it, and its line says so.
#include "Assembly.h"
#include "CommandLine.h"
#include "Commands.h"
#include "Host.h"
#include "Pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace cmhost {

namespace {

const char kHelp[] =
    "usage: cmhost convert INPUT OUTPUT [--video CODEC[:key=value,...]] [--audio CODEC[:...]]\n"
    "                      [--filter NAME[:key=value,...]]... [--no-video] [--no-audio]\n"
    "                      [--seconds N] [--rtsp-transport auto|udp|tcp]\n"
    "\n"
    "  imports INPUT (importer chosen by extension, or by scheme for rtsp://), passes\n"
    "  each video and audio track through the filters of its media and, where needed, a\n"
    "  decoder and an encoder, and exports every track into OUTPUT (exporter chosen by\n"
    "  the extension's container)\n"
    "  CODEC: h264, h265 or vp9 for video, aac or opus for audio, or copy; its settings\n"
    "  go to the encoder (bitrate, crf, preset, keyint, profile, threads)\n"
    "  without --video or --audio a track that no filter touches is copied when the\n"
    "  container carries its codec, and otherwise encoded with the container's usual\n"
    "  codec (H.264 and AAC; VP9 and Opus in WebM)\n"
    "  a conversion that fails removes OUTPUT\n"
    "  a live INPUT (rtsp://camera/stream) is recorded until it ends, for --seconds N\n"
    "  (whole seconds of its media), or until Ctrl-C; OUTPUT is finished in every case\n"
    "  --rtsp-transport: RTP over UDP, or interleaved on the RTSP connection (tcp); auto\n"
    "  (the default) takes TCP when UDP is refused or nothing comes over it\n"
    "  example: cmhost convert in.mp4 out.webm --filter gain:gain-db=-6 --filter invert\n"
    "  example: cmhost convert rtsp://admin:secret@camera.local/stream cam.mp4 --seconds 10";

constexpr unsigned int kVideo = ZR::fourcc("vide");
constexpr unsigned int kAudio = ZR::fourcc("audi");

struct CodecName {
    const char* name;
    unsigned int media;
    unsigned int format;
};

constexpr CodecName kCodecNames[] = {
    {"h264", kVideo, ZR::fourcc("avc1")}, {"h265", kVideo, ZR::fourcc("hvc1")},
    {"vp9", kVideo, ZR::fourcc("vp09")},  {"aac", kAudio, ZR::fourcc("mp4a")},
    {"opus", kAudio, ZR::fourcc("Opus")},
};

// The codecs a track is encoded with in containers that have usual ones.
struct UsualCodecs {
    unsigned int container;
    unsigned int video;
    unsigned int audio;
};

constexpr UsualCodecs kUsualCodecs[] = {
    {ZR::fourcc("mp4 "), ZR::fourcc("avc1"), ZR::fourcc("mp4a")},
    {ZR::fourcc("m4v "), ZR::fourcc("avc1"), ZR::fourcc("mp4a")},
    {ZR::fourcc("m4a "), ZR::fourcc("avc1"), ZR::fourcc("mp4a")},
    {ZR::fourcc("mov "), ZR::fourcc("avc1"), ZR::fourcc("mp4a")},
    {ZR::fourcc("mkv "), ZR::fourcc("avc1"), ZR::fourcc("mp4a")},
    {ZR::fourcc("mka "), ZR::fourcc("avc1"), ZR::fourcc("mp4a")},
    {ZR::fourcc("ts  "), ZR::fourcc("avc1"), ZR::fourcc("mp4a")},
    {ZR::fourcc("m2ts"), ZR::fourcc("avc1"), ZR::fourcc("mp4a")},
    {ZR::fourcc("mts "), ZR::fourcc("avc1"), ZR::fourcc("mp4a")},
    {ZR::fourcc("webm"), ZR::fourcc("vp09"), ZR::fourcc("Opus")},
};

struct FilterRequest {
    std::string name;
    Settings settings;
    ZR::RPtr<ZR::CM::RComponentInfo> info;
};

// What the command line asks of the tracks of one medium.
struct MediaRequest {
    unsigned int media = 0;
    std::string word;        // "video"
    bool drop = false;       // --no-video
    bool copy = false;       // --video copy
    unsigned int codec = 0;  // the codec named; 0 for the default
    Settings settings;       // the encoder's
    std::vector<const FilterRequest*> filters;
};

// One track's way to the exporter.
struct Branch {
    std::string name;  // "video 1"
    std::vector<StageChoice> stages;
};

// Where the output goes, for checks against the input and for removing it after a failure.
struct Output {
    std::string path;
    std::string extension;
    unsigned int container;
};

std::pair<std::string, Settings> splitSpec(const CommandLine& line, const std::string& option,
                                           const std::string& text) {
    const size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    if (name.empty()) {
        throw line.error(option + " needs a name");
    }
    return {name, colon == std::string::npos ? Settings() : parseSettings(text.substr(colon + 1))};
}

MediaRequest parseMedia(const CommandLine& line, unsigned int media, const std::string& word) {
    MediaRequest request;
    request.media = media;
    request.word = word;
    request.drop = line.has("--no-" + word);
    if (!line.has("--" + word)) {
        return request;
    }
    if (request.drop) {
        throw line.error("--" + word + " and --no-" + word + " exclude each other");
    }
    auto [name, settings] = splitSpec(line, "--" + word, line.value("--" + word));
    request.copy = name == "copy";
    for (const CodecName& codec : kCodecNames) {
        if (name == codec.name) {
            if (codec.media != media) {
                throw line.error(name + " is not a " + word + " codec");
            }
            request.codec = codec.format;
        }
    }
    if (!request.copy && request.codec == 0) {
        throw line.error("unknown codec " + name + " (h264, h265, vp9, aac, opus, copy)");
    }
    if (request.copy && !settings.empty()) {
        throw line.error("--" + word + " copy takes no settings");
    }
    request.settings = std::move(settings);
    return request;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first = {};
    struct stat second = {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Gives each request the filters of its media; a filter whose media has no request that
// keeps a track is a mistake.
void assignFilters(const std::vector<FilterRequest>& filters,
                   const std::vector<const ZR::CM::RTrackInfo*>& tracks,
                   std::vector<MediaRequest*> requests) {
    for (const FilterRequest& filter : filters) {
        const unsigned int media = filter.info->media;
        bool placed = false;
        for (MediaRequest* request : requests) {
            if (media != request->media && media != ZR::kAnyFourCC && media != 0) {
                continue;
            }
            for (const ZR::CM::RTrackInfo* track : tracks) {
                placed = placed || track->mMediaType == request->media;
            }
            request->filters.push_back(&filter);
        }
        if (!placed) {
            throw HostError(ZR::CM::kResultNoValidTracks,
                            std::string(filter.info->directoryName.c_str()) + " works on " +
                                fourccText(media) + ", and no such track is converted");
        }
    }
}

// The target of a track when the command line names no codec.
unsigned int defaultTarget(const FormatRoutes& routes, const ZR::CM::RComponentInfo& exporter,
                           const Output& output, unsigned int source, unsigned int format,
                           bool untouched, unsigned int media) {
    if (untouched && exporter.formatMap.supportsFormats(source, output.container)) {
        return source;
    }
    for (const UsualCodecs& usual : kUsualCodecs) {
        if (usual.container == output.container) {
            return media == kVideo ? usual.video : usual.audio;
        }
    }
    std::vector<unsigned int> takes;
    exporter.formatMap.supportedInFormats(takes, output.container);
    for (const unsigned int candidate : takes) {
        std::vector<StageChoice> unused;
        if (routes.route(format, candidate, false, unused)) {
            return candidate;
        }
    }
    return format;  // nothing fits: the check of the exporter names the pair
}

Branch planBranch(const FormatRoutes& routes, const ZR::CM::RComponentInfo& exporter,
                  const Output& output, const ZR::CM::RTrackInfo& track,
                  const MediaRequest& request) {
    Branch branch{request.word + " " + std::to_string(track.mTrackID), {}};
    const unsigned int source = track.mTrackValue;
    unsigned int format = source;
    for (const FilterRequest* filter : request.filters) {
        format = routes.addFilter(*filter->info, filter->settings, format, branch.stages);
    }
    const unsigned int target = request.copy ? source
                                : request.codec
                                    ? request.codec
                                    : defaultTarget(routes, exporter, output, source, format,
                                                    branch.stages.empty(), request.media);
    if (!exporter.formatMap.supportsFormats(target, output.container)) {
        throw HostError(ZR::CM::kResultNoExporter,
                        std::string(exporter.directoryName.c_str()) + " does not write " +
                            fourccText(target) + " into ." + output.extension + " files (" +
                            branch.name + "; --no-" + request.word + " leaves it out)");
    }
    if (!routes.route(format, target, request.codec != 0, branch.stages)) {
        throw routes.noRoute(format, target, branch.name);
    }
    if (!request.settings.empty()) {
        Settings& settings = branch.stages.back().settings;
        settings.insert(settings.end(), request.settings.begin(), request.settings.end());
    }
    return branch;
}

// Plans every track's branch for the first exporter of the container that takes them all;
// when none does, the first one's failure.
std::vector<Branch> planBranches(const Host& host, const Output& output,
                                 const std::vector<const ZR::CM::RTrackInfo*>& tracks,
                                 const MediaRequest& video, const MediaRequest& audio,
                                 ZR::RPtr<ZR::CM::RExporterInfo>& exporter) {
    const FormatRoutes routes(host);
    std::optional<HostError> failure;
    for (ZR::CM::RExporterInfo* candidate : host.exportersFor(output.path)) {
        try {
            std::vector<Branch> branches;
            for (const ZR::CM::RTrackInfo* track : tracks) {
                branches.push_back(planBranch(routes, *candidate, output, *track,
                                              track->mMediaType == kVideo ? video : audio));
            }
            exporter = candidate;
            return branches;
        } catch (const HostError& e) {
            failure = failure ? failure : e;
        }
    }
    throw *failure;
}

// A failure once the output was created: the output goes, and the line says so.
HostError withoutOutput(const HostError& failure, const Output& output) {
    const std::string file =
        output.path.rfind("file://", 0) == 0 ? output.path.substr(7) : output.path;
    const std::string note =
        unlink(file.c_str()) == 0
            ? "removed " + output.path
            : "kept " + output.path + ", which cannot be removed: " + std::strerror(errno);
    return HostError(failure.code(), failure.what(),
                     failure.detail().empty() ? note : failure.detail() + "; " + note);
}

// The tracks of the movie that the requests keep, in the movie's order.
std::vector<const ZR::CM::RTrackInfo*> keptTracks(const ZR::CM::RMovieInfo& movie,
                                                  const MediaRequest& video,
                                                  const MediaRequest& audio) {
    std::vector<const ZR::CM::RTrackInfo*> kept;
    for (const ZR::CM::RTrackInfo* track : movie.mTracks) {
        const MediaRequest* request = track->mMediaType == kVideo   ? &video
                                      : track->mMediaType == kAudio ? &audio
                                                                    : nullptr;
        if (request && !request->drop) {
            kept.push_back(track);
        }
    }
    return kept;
}

// The importer's settings: where tracks are left out, the "tracks" it writes, in order.
Settings importerSettings(const Input& input, const std::vector<const ZR::CM::RTrackInfo*>& kept) {
    if (kept.size() == input.movie->mTracks.size()) {
        return {};
    }
    std::string numbers;
    for (const ZR::CM::RTrackInfo* track : kept) {
        numbers += (numbers.empty() ? "" : ",") + std::to_string(track->mTrackID);
    }
    return {{"tracks", numbers}};
}

// The settings of a live source's importer from --seconds and --rtsp-transport; a usage
// error when they are given for a file.
Settings liveSettings(const CommandLine& line, const std::string& media) {
    Settings settings;
    if (line.has("--seconds")) {
        const double seconds = line.number("--seconds", 0, 1, 1e9);
        if (seconds != static_cast<double>(static_cast<long long>(seconds))) {
            throw line.error("--seconds takes whole seconds");
        }
        settings.emplace_back("seconds", std::to_string(static_cast<long long>(seconds)));
    }
    if (line.has("--rtsp-transport")) {
        const std::string transport = line.value("--rtsp-transport");
        if (transport != "auto" && transport != "udp" && transport != "tcp") {
            throw line.error("--rtsp-transport is auto, udp or tcp, not " + transport);
        }
        settings.emplace_back("transport", transport);
    }
    if (!settings.empty() && !isLiveSource(media)) {
        throw line.error("--seconds and --rtsp-transport are for a live INPUT (rtsp://)");
    }
    return settings;
}

// Wires the importer to one queue per branch, each branch's stages, and the exporter of
// the output to the end of every branch, then runs the graph. The output is made only
// now, and removed again when anything fails from here on.
int runGraph(const Host& host, Input& input, const Settings& importer,
             const std::vector<Branch>& branches, ZR::CM::RExporterInfo& exporter,
             const Output& output) {
    Pipeline pipeline;
    std::vector<ZR::CM::RQueue*> imported, ends;
    for (const Branch& branch : branches) {
        imported.push_back(pipeline.addQueue(branch.name, "import"));
    }
    addImporter(host, pipeline, input, imported, importer);
    for (size_t i = 0; i < branches.size(); ++i) {
        ends.push_back(addChain(host, pipeline, branches[i].name, branches[i].stages, imported[i]));
    }
    ZR::RPtr<ZR::CM::RStream> stream = host.openStream(output.path, O_RDWR | O_CREAT | O_TRUNC);
    try {
        addExporter(host, pipeline, exporter, std::move(stream), {}, ends);
        return runPipeline(pipeline, "convert");
    } catch (const HostError& e) {
        throw withoutOutput(e, output);
    }
}

}  // namespace

int runConvert(const GlobalOptions& global, const Words& args) {
    const CommandLine line(args, kHelp,
                           {"--filter", "--video", "--audio", "--seconds", "--rtsp-transport"},
                           {"--no-video", "--no-audio"});
    if (line.has("--help")) {
        std::puts(kHelp);
        return 0;
    }
    line.expectPositionals({"INPUT", "OUTPUT"});
    const std::string media = line.positional(0, "INPUT");
    const std::string path = line.positional(1, "OUTPUT");
    const Output output{path, extensionOf(path), containerFourCC(extensionOf(path))};
    if (sameFile(media, output.path)) {
        throw line.error("OUTPUT is INPUT, which the conversion would overwrite as it reads it");
    }
    Settings importer = liveSettings(line, media);
    MediaRequest video = parseMedia(line, kVideo, "video");
    MediaRequest audio = parseMedia(line, kAudio, "audio");
    std::vector<FilterRequest> filters;
    for (const std::string& text : line.values("--filter")) {
        auto [name, settings] = splitSpec(line, "--filter", text);
        filters.push_back(FilterRequest{name, std::move(settings), nullptr});
    }

    const Host host(global.config, global.verbose);
    for (FilterRequest& filter : filters) {
        filter.info = host.componentNamed(filter.name, "filter");
    }
    Input input = openInput(host, media);
    const std::vector<const ZR::CM::RTrackInfo*> tracks = keptTracks(*input.movie, video, audio);
    if (tracks.empty()) {
        throw HostError(ZR::CM::kResultNoValidTracks,
                        "nothing to convert in " + withoutCredentials(media));
    }
    assignFilters(filters, tracks, {&video, &audio});
    for (const MediaRequest* request : {&video, &audio}) {
        if (request->copy && !request->filters.empty()) {
            throw line.error("--" + request->word + " copy leaves the " + request->word +
                             " as it is, so no filter can work on it");
        }
    }
    ZR::RPtr<ZR::CM::RExporterInfo> exporter;
    const std::vector<Branch> branches = planBranches(host, output, tracks, video, audio, exporter);
    const Settings kept = importerSettings(input, tracks);
    importer.insert(importer.end(), kept.begin(), kept.end());
    return runGraph(host, input, importer, branches, *exporter, output);
}

}  // namespace cmhost
