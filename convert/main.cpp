// zummarix-convert: the command line (see convert.h and zummarix-convert.1).
#include "convert/convert.h"
#include "platform/audiofile/audiofile.h"
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char helpText[] =
    "Usage: zummarix-convert import IN OUT.raw [--tuning N] [--normalize] [--no-dither]\n"
    "                               [--start SECONDS] [--seconds SECONDS]\n"
    "       zummarix-convert export IN.raw OUT [--tuning N] [--plain]\n"
    "       zummarix-convert info FILE.raw\n"
    "\n"
    "Moves sounds between the editor's raw 8-bit files and everyday audio files.\n"
    "A raw sound has no rate of its own: the editor plays it at the pace its tuning\n"
    "sets (64, the default, is about 11,001 bytes a second).\n"
    "\n"
    "  import     read any file libsndfile reads (WAV, AIFF, FLAC, Ogg, ...), mix it to\n"
    "             mono, resample it to the byte rate of the tuning and write 8-bit\n"
    "             unsigned bytes, silence at 128. At most 65,535 bytes are kept.\n"
    "  export     write the sound as the editor plays it through the emulated DAC:\n"
    "             16-bit 48 kHz mono; .wav (or no extension), .flac or .ogg by OUT's name.\n"
    "  info       length, duration at tunings 0, 64 and 256, peak and centre.\n"
    "\n"
    "  --tuning N        the tuning the sound is played at, -99 to 999 (default 64)\n"
    "  --normalize       import: scale the loudest point to the full 8-bit range\n"
    "  --no-dither       import: round without the triangular dither noise\n"
    "  --start SECONDS   import: begin this far into the input (default 0)\n"
    "  --seconds SECONDS import: keep this much of it (default: all that fits)\n"
    "  --plain           export: the bytes themselves, 8-bit at the byte rate\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written (nothing is written\n"
    "then), 2 a wrong command line.\n";

int usageError(const std::string& problem) {
    std::fprintf(stderr, "zummarix-convert: %s (see zummarix-convert --help)\n", problem.c_str());
    return 2;
}

bool wholeNumber(std::string_view text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

bool decimalNumber(std::string_view text, double& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && std::isfinite(value);
}

// Status 2 after a message when the command line is wrong; -1 when it is right.
int parseCommandLine(const std::vector<std::string_view>& args, ConvertOptions& options) {
    std::vector<std::string> files;
    bool optionsEnded = false;
    bool sawImportOption = false, sawExportOption = false;
    for (size_t k = 0; k < args.size(); ++k) {
        std::string_view arg = args[k];
        if (optionsEnded || !arg.starts_with("--") || arg == "-") {
            if (options.command.empty()) options.command = std::string(arg);
            else files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name = arg, value;
        bool haveValue = false;
        if (size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            haveValue = true;
        }
        if (name == "--normalize" || name == "--no-dither" || name == "--plain") {
            if (haveValue) return usageError("option " + std::string(name) + " takes no value");
            if (name == "--normalize") options.normalize = true;
            if (name == "--no-dither") options.dither = false;
            if (name == "--plain") options.plain = true;
            (name == "--plain" ? sawExportOption : sawImportOption) = true;
            continue;
        }
        if (name != "--tuning" && name != "--start" && name != "--seconds")
            return usageError("unknown option " + std::string(arg));
        if (!haveValue) {
            if (k + 1 >= args.size()) return usageError("option " + std::string(name) + " needs a value");
            value = args[++k];
        }
        if (name == "--tuning") {
            if (!wholeNumber(value, options.tuning) || options.tuning < lowestTuning ||
                options.tuning > highestTuning)
                return usageError("--tuning must be a whole number from " + std::to_string(lowestTuning) +
                                  " to " + std::to_string(highestTuning) + ", not " + std::string(value));
            continue;
        }
        sawImportOption = true;
        double seconds = 0;
        if (!decimalNumber(value, seconds) || seconds < 0 || (name == "--seconds" && seconds == 0))
            return usageError(std::string(name) + " must be a number of seconds" +
                              (name == "--seconds" ? " above 0" : ", 0 or more") + ", not " + std::string(value));
        (name == "--start" ? options.startSeconds : options.keepSeconds) = seconds;
    }

    const std::string& command = options.command;
    if (command.empty()) return usageError("no command: import, export or info");
    size_t wantedFiles = command == "info" ? 1 : 2;
    if (command != "import" && command != "export" && command != "info")
        return usageError("unknown command " + command + ": import, export or info");
    if (files.size() != wantedFiles)
        return usageError(command + " takes " + (wantedFiles == 1 ? "one file" : "two files, IN and OUT") + ", not " +
                          std::to_string(files.size()));
    if (sawImportOption && command != "import")
        return usageError("--normalize, --no-dither, --start and --seconds are for import only");
    if (sawExportOption && command != "export") return usageError("--plain is for export only");
    options.in = files[0];
    if (wantedFiles == 2) options.out = files[1];
    AudioFileFormat format;
    if (command == "export" && !audioFormatOfName(options.out, format))
        return usageError(options.out + ": export writes .wav, .flac or .ogg, and tells them by the name's ending");
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::string_view arg : args) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("zummarix-convert %s\n", ZX_VERSION);
            return 0;
        }
    }
    ConvertOptions options;
    if (int status = parseCommandLine(args, options); status >= 0) return status;
    if (options.command == "import") return importSound(options);
    if (options.command == "export") return exportSound(options);
    return showInfo(options);
}
