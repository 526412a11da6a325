// SPDX-License-Identifier: GPL-2.0-or-later
// zummarix-convert: the command line (see convert.h and zummarix-convert.1).
#include "convert/convert.h"
#include "host/audiofile/audiofile.h"
#include "program/dos/hostfile.h"
#include "host/machine/language.h"
#include "host/machine/periodmachine.h"
#include <cctype>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns the command line into one import, export or info run and its exit status. main answers
// help and version first, then has parseCommandLine fill a ConvertOptions; a status of 0 or more
// from it ends the run, and -1 lets the chosen command start. The language and the machine's speed
// are not carried in the options: they are set for the whole program while the words are being
// read. The command's status passes through finishStandardOutput, which can still turn it into a
// failure.
const char helpText[] =
    "Usage: zummarix-convert import IN OUT.raw [--tuning N] [--normalize] [--no-dither]\n"
    "                               [--start TIME] [--seconds TIME]\n"
    "       zummarix-convert export IN.raw OUT [--tuning N] [--rate HZ | --plain] [--raw]\n"
    "       zummarix-convert info FILE.raw [--tuning N] [--raw]\n"
    "\n"
    "Moves sounds between the editor's raw 8-bit files and everyday audio files.\n"
    "A raw sound has no rate of its own: the editor plays it at the pace its tuning\n"
    "sets (64, the default, is about 11,001 bytes a second).\n"
    "\n"
    "  import     read any file libsndfile reads (WAV, AIFF, FLAC, Ogg, ...), mix it to\n"
    "             mono, resample it to the byte rate of the tuning and write 8-bit\n"
    "             unsigned bytes, silence at 128. At most 65,535 bytes are kept.\n"
    "             IN - reads the standard input.\n"
    "  export     write the sound as the editor plays it through the emulated DAC:\n"
    "             16-bit mono, 48 kHz unless --rate; .wav (or no extension), .flac or\n"
    "             .ogg by OUT's name.\n"
    "             OUT - writes a WAV to the standard output.\n"
    "  info       length, duration at tunings 0, 64 and 256 (and N), peak and centre.\n"
    "\n"
    "  -t, --tuning N    the tuning the sound is played at, -99 to 999 (default 64)\n"
    "  --machine M       the period machine whose speed the tuning counts on: 8088,\n"
    "                    286, 386, 486, default, or counting steps a second\n"
    "  --normalize       import: scale the loudest point to the full 8-bit range\n"
    "  --no-dither       import: round without the triangular dither noise\n"
    "  --start TIME      import: begin this far into the input (default 0)\n"
    "  --seconds TIME    import: keep this much of it (default: all that fits)\n"
    "                    TIME: seconds (12.5) or minutes and seconds (1:02.5)\n"
    "  --rate HZ         export: samples a second, 8000 to 192000 (default 48000)\n"
    "  --plain           export: the bytes themselves, 8-bit at the byte rate\n"
    "                    (.wav at any tuning, .flac at 3 and from 10; never .ogg)\n"
    "  --raw             export, info: take IN as raw bytes even if it is an audio file\n"
    "  --language L      hu or en, as ZUMMARIX_LANGUAGE: this program speaks English\n"
    "                    in both (the editor's screens follow it)\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written (nothing is written\n"
    "then), 2 a wrong command line.\n";

// Returns the status so that a caller can report and leave in one statement, as failOn does with
// 1.
int usageError(const std::string& problem) {
    std::fprintf(stderr, "zummarix-convert: %s (see zummarix-convert --help)\n", problem.c_str());
    return 2;
}

// The whole text must be the number: from_chars stops at the first character it can't use, so
// "64x" is refused by the end test, though value already holds 64 by then. A leading space or plus
// sign, an empty text and a number too big for int are refused as well.
bool wholeNumber(std::string_view text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// from_chars also reads "inf" and "nan", which would slip through range checks or spoil the sums
// made with them; isfinite keeps them out. An exponent is accepted: "1e3" is 1000.
bool decimalNumber(std::string_view text, double& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && std::isfinite(value);
}

// Seconds as "12.5", "1:02.5" or "1:00:02.5": before the last colon whole
// minutes (and hours), after it seconds below 60.
bool timeValue(std::string_view text, double& seconds) {
    size_t colon = text.rfind(':');
    // Without a colon there is no upper limit: "90" is ninety seconds.
    if (colon == std::string_view::npos) return decimalNumber(text, seconds) && seconds >= 0;
    double part = 0;
    // The sign is looked at in the text because "-0" parses to a zero that is not below 0, so
    // "1:-0" would pass the range test. decimalNumber comes first: its success means there is a
    // character after the colon to look at.
    if (!decimalNumber(text.substr(colon + 1), part) || part < 0 || part >= 60 || text[colon + 1] == '-' ||
        text[colon + 1] == '+')
        return false;
    std::string_view before = text.substr(0, colon);
    int minutes = 0, hours = 0;
    // "1:00:02.5" splits at its last colon into "1:00" and 2.5, then into 1 hour and 0 minutes:
    // 3602.5 seconds. Minutes must stay below 60 only when hours are given, so "90:00" is 5400
    // seconds. A third colon stays in the minutes text, and wholeNumber refuses it.
    if (size_t hourColon = before.find(':'); hourColon != std::string_view::npos) {
        if (!wholeNumber(before.substr(0, hourColon), hours) || hours < 0) return false;
        before = before.substr(hourColon + 1);
        if (!wholeNumber(before, minutes) || minutes < 0 || minutes >= 60) return false;
    } else if (!wholeNumber(before, minutes) || minutes < 0) {
        return false;
    }
    // Converted to double before multiplying, since a large hour count times 3600 would overflow
    // an int.
    seconds = double(hours) * 3600 + double(minutes) * 60 + part;
    return true;
}

// What import writes is raw bytes: a name promising an audio file would hold
// something no player takes for one.
bool namesAnAudioFile(const std::string& path) {
    size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "take.wav/out" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string extension = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can have for bytes above 127.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* audio : {"wav", "flac", "ogg", "oga", "opus", "mp3", "aiff", "aif", "aifc", "au"})
        if (extension == audio) return true;
    return false;
}

// Status 2 after a message when the command line is wrong (1 when OUT is IN
// itself); -1 when it is right.
int parseCommandLine(const std::vector<std::string_view>& args, ConvertOptions& options) {
    // The loop takes options and names in any order and checks each value by itself. What depends
    // on the command waits until after the loop, since "--plain" may stand before "export". An
    // option given twice keeps its last value.
    std::vector<std::string> files;
    bool optionsEnded = false;
    // These remember that an option was given, which its value can't show: "--rate 48000" equals
    // the default but is still wrong for import.
    bool sawImportOption = false, sawPlain = false, sawRaw = false, sawRate = false;
    for (size_t k = 0; k < args.size(); ++k) {
        std::string_view arg = args[k];
        // A lone "-" names a standard stream, so it counts as a file. After "--" every word is a
        // name, which lets a file start with a dash.
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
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
        // Accepts "-t 64", "-t64" and "-t=64"; "-t-5" gives -5, as only an equals sign is skipped.
        if (arg.starts_with("-t") && !arg.starts_with("--")) {
            name = "--tuning";
            if (arg.size() > 2) {
                value = arg.substr(arg[2] == '=' ? 3 : 2);
                haveValue = true;
            }
        } else if (!arg.starts_with("--")) {
            return usageError("unknown option " + shownText(std::string(arg)));
        } else if (size_t eq = arg.find('='); eq != std::string_view::npos) {
            // "--tuning=" counts as having a value, an empty one, so the next word is not taken in
            // its place and the number check refuses it.
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            haveValue = true;
        }
        if (name == "--normalize" || name == "--no-dither" || name == "--plain" || name == "--raw") {
            if (haveValue) return usageError("option " + std::string(name) + " takes no value");
            if (name == "--normalize") options.normalize = true;
            if (name == "--no-dither") options.dither = false;
            if (name == "--plain") options.plain = sawPlain = true;
            if (name == "--raw") options.raw = sawRaw = true;
            sawImportOption |= name == "--normalize" || name == "--no-dither";
            continue;
        }
        // Tested before a value is fetched, so an unknown last word is reported as unknown and not
        // as lacking a value.
        if (name != "--tuning" && name != "--start" && name != "--seconds" && name != "--machine" && name != "--rate" &&
            name != "--language")
            return usageError("unknown option " + shownText(std::string(arg)));
        if (!haveValue) {
            if (k + 1 >= args.size()) return usageError("option " + std::string(name) + " needs a value");
            // The next word is taken whatever it looks like, which is what lets "--tuning -5"
            // work.
            value = args[++k];
        }
        if (name == "--tuning") {
            if (!wholeNumber(value, options.tuning) || options.tuning < lowestTuning || options.tuning > highestTuning)
                return usageError("--tuning must be a whole number from " + std::to_string(lowestTuning) + " to " +
                                  std::to_string(highestTuning) + ", not " + shownText(std::string(value)));
            options.tuningGiven = true;
            continue;
        }
        if (name == "--rate") {
            if (!wholeNumber(value, options.rate) || options.rate < lowestExportRate ||
                options.rate > highestExportRate)
                return usageError("--rate must be a whole number of samples a second from " +
                                  withThousands(lowestExportRate) + " to " + withThousands(highestExportRate) +
                                  ", not " + shownText(std::string(value)));
            sawRate = true;
            continue;
        }
        if (name == "--language") {
            Language language;
            if (!parseLanguage(value, language))
                return usageError("--language must be " + std::string(languageChoices) + ", not " +
                                  shownText(std::string(value)));
            setProgramLanguage(language);
            continue;
        }
        // Applied at once, but the byte rate is first asked for after the loop, so the option
        // counts wherever it stands on the line.
        if (name == "--machine") {
            MachineCosts costs;
            if (!parseMachine(value, costs))
                return usageError("--machine must be " + machineChoices() + ", not " + shownText(std::string(value)));
            setMachineCosts(costs);
            continue;
        }
        // Only --start and --seconds get this far. Zero is a valid start but would keep nothing as
        // a length, and a negative keepSeconds, meaning all that fits, can't be typed because
        // timeValue refuses it.
        sawImportOption = true;
        double seconds = 0;
        if (!timeValue(value, seconds) || (name == "--seconds" && seconds == 0))
            return usageError(std::string(name) + " must be a time in seconds (12.5) or minutes and seconds (1:02.5)" +
                              (name == "--seconds" ? ", above 0" : "") + ", not " + shownText(std::string(value)));
        (name == "--start" ? options.startSeconds : options.keepSeconds) = seconds;
    }

    const std::string& command = options.command;
    if (command.empty()) return usageError("no command: import, export or info");
    // An unknown command gets 2 here as well, but the next test refuses it before the number is
    // used.
    size_t wantedFiles = command == "info" ? 1 : 2;
    if (command != "import" && command != "export" && command != "info")
        return usageError("unknown command " + shownText(command) + ": import, export or info");
    if (files.size() != wantedFiles)
        return usageError(command + " takes " + (wantedFiles == 1 ? "one file" : "two files, IN and OUT") + ", not " +
                          std::to_string(files.size()));
    if (sawImportOption && command != "import")
        return usageError("--normalize, --no-dither, --start and --seconds are for import only");
    if (sawPlain && command != "export") return usageError("--plain is for export only");
    if (sawRate && command != "export") return usageError("--rate is for export only");
    if (sawRate && sawPlain)
        return usageError("--rate is for the DAC's sound: --plain writes the bytes at the tuning's byte rate");
    if (sawRaw && command == "import") return usageError("--raw is for export and info: import reads audio files");
    options.in = files[0];
    if (wantedFiles == 2) options.out = files[1];
    if (command != "import" && options.in == "-")
        return usageError("only import reads the standard input (-): give " + command + " the raw sound's file name");
    // Written over, the input would be gone before it was read: refused
    // whatever else is wrong with the names.
    if (wantedFiles == 2 && options.out != "-" && sameFile(options.in, options.out))
        return failOn(options.out, "is the input itself: " + command + " would write over the file it reads");
    // "import - -" ends here, because the same-file test above leaves out an OUT of "-".
    if (command == "import" && options.out == "-")
        return usageError("import writes a file: give OUT a name ending in .raw");
    if (command == "import" && namesAnAudioFile(options.out))
        return usageError(shownName(options.out) + ": import writes raw 8-bit bytes, not an audio file: name OUT .raw");
    // Filled in for export only; the test of --plain below checks the command before it reads it.
    AudioFileFormat format;
    if (command == "export" && !audioFormatOfName(options.out, format))
        return usageError(shownName(options.out) +
                          ": export writes .wav, .flac or .ogg, and tells them by the name's ending");
    if (command == "export" && options.plain && !holdsBytesExactly(format, plainRate(options.tuning))) {
        if (format == oggFormat)
            return usageError(
                "--plain writes the bytes exactly, which Ogg Vorbis cannot (it is lossy): use .wav or .flac");
        return usageError("--plain to .flac at tuning " + std::to_string(options.tuning) + " would need " +
                          withThousands(plainRate(options.tuning)) +
                          " samples a second, which FLAC cannot hold: use .wav, or a tuning of 10 or more");
    }
    // Not 0, which main would take for a finished run.
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // A reader that closes the pipe early is a failed write, told and given
    // status 1 like any other, not a death by the signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Before the arguments are parsed, so that --language has the last word over the environment.
    chooseLanguage(std::getenv("ZUMMARIX_LANGUAGE"), "ZUMMARIX_LANGUAGE");
    std::vector<std::string_view> args(argv + 1, argv + argc);
    // Help and version win over mistakes elsewhere: "--rate x --help" prints the help with status
    // 0. The scan stops at "--", after which "--help" is a file name.
    for (std::string_view arg : args) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(helpText, stdout);
            return finishStandardOutput(0);
        }
        if (arg == "--version") {
            std::fputs("zummarix-convert " ZX_VERSION "\n", stdout);
            return finishStandardOutput(0);
        }
    }
    ConvertOptions options;
    // Nothing has gone to the standard output yet, so there is nothing to flush on this way out.
    if (int status = parseCommandLine(args, options); status >= 0) return status;
    // Goes to stderr because the standard output may be carrying export's WAV.
    if (std::string notice = rescueCopiesNotice(); !notice.empty())
        std::fprintf(stderr, "zummarix-convert: %s\n", notice.c_str());
    // parseCommandLine let only three commands through, so the last branch can only be info.
    int status = options.command == "import"   ? importSound(options)
                 : options.command == "export" ? exportSound(options)
                                               : showInfo(options);
    // Printed text may still sit in a buffer, so a full disk can show up only at this flush;
    // showInfo returns 0 without checking its own prints.
    return finishStandardOutput(status);
}
