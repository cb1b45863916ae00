// sec2qlm-cli: converts sector listings to QLM files in a batch, explaining every failure.
//
//   usage and help   the words --help prints, and the exit statuses
//   Destination      where one listing's output goes: a file put in place, or standard output
//   outputAllowed    the refusals before anything is written (the listing itself, an output of
//                    this call, an existing file without --force)
//   convertOne       one listing read, converted, written and summed up
//   options          the command line, read with getopt_long
//   main             every listing in turn, the summary line, and the stop that ends the run

#include "conversion/listing_source.h"
#include "conversion/messages.h"
#include "conversion/output_file.h"
#include "conversion/version.h"

#include "conversion/operating_system.h"
#include "conversion/paths.h"

#include <algorithm>
#include <getopt.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace sec2qlm;

constexpr const char* Program = "sec2qlm-cli";
constexpr const char* Usage =
    "usage: sec2qlm-cli [-o OUTPUT | -d FOLDER] [-f] [-q] [--no-ruler] LISTING...\n";
constexpr const char* Help =
    "Converts sector listings to the QLM column layout: UWP and SEC listings with a\n"
    "column ruler, the column layout with a dashed separator line under its header,\n"
    "the tab-delimited and comma-separated layouts, and UTF-16 with a byte-order mark.\n"
    "\n"
    "Each LISTING is written beside itself with its extension replaced by .QLM\n"
    "(Gateway.sec gives Gateway.QLM). A LISTING of - is read from standard input\n"
    "and written to standard output.\n"
    "\n"
    "  -o, --output OUTPUT       write the one LISTING to OUTPUT (- for standard output)\n"
    "  -d, --output-dir FOLDER   write each output into FOLDER, which must exist\n"
    "  -f, --force               replace output files that already exist\n"
    "  -q, --quiet               print no summary line and no notes\n"
    "      --no-ruler            read a SEC listing without a column ruler by the shape\n"
    "                            of its world lines\n"
    "  -h, --help                show this help and exit\n"
    "      --version             show the version and exit\n"
    "\n"
    "Exit status: 0 when every listing converted, 1 when any failed, 2 on a usage error.\n";

constexpr std::string_view StdioName = "-";
constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

struct Options {
    std::optional<std::string> output;
    std::optional<std::string> outputFolder;
    bool force = false;
    bool quiet = false;
    RulerlessListings rulerless = RulerlessListings::Refuse;
    std::vector<std::string> listings;
    std::vector<std::string> unmatchedPatterns; // listing patterns that named no file
    ClosedStreams closed;                       // at the start, before anything was opened
};

void complain(std::string_view path, const std::string& reason) {
    printText(StandardStream::Error, std::string(Program) + ": " + aboutFile(path, reason) + "\n");
}

int usageError(const std::string& reason) {
    printText(StandardStream::Error, std::string(Program) + ": " + reason + "\n" + Usage);
    return ExitUsage;
}

std::string displayName(std::string_view path, std::string_view stdioName) {
    return path == StdioName ? std::string(stdioName) : std::string(path);
}

// The listing's name with its extension replaced by .QLM, in `folder` when one is given, beside
// the listing otherwise.
std::string defaultOutputFor(const std::string& listing, const std::optional<std::string>& folder) {
    const std::string output = proposeSaveName(listing);
    if (!folder)
        return output;
    return joinPath(*folder, fileNameOf(output));
}

// Where the converted text goes: a file put in place whole at the end, or one of the process's
// descriptors (standard output for -, /dev/fd/3 where there are such names), written where it
// stands. The file is only started with the first text, so that a listing with nothing to
// convert leaves nothing behind, not even for a moment.
class Destination {
public:
    Destination(std::string path, ExistingTarget existing)
        : path_(std::move(path))
        , existing_(existing) {}
    // Standard output.
    Destination()
        : name_("standard output")
        , descriptor_(StandardOutput) {}
    ~Destination() { cancelRemoveOnStop(); }

    const std::string& name() const { return path_.empty() ? name_ : path_; }
    // The descriptor written through, if the output is one.
    std::optional<int> descriptor() const {
        return descriptor_ ? descriptor_ : descriptorNamedBy(path_);
    }

    // Keeps the first error and drops what follows it; finish() reports it.
    void write(std::string_view text) {
        if (!error_ && !started_)
            start();
        if (!error_)
            error_ = file_.write(text);
    }

    // Puts the output in place. The stopping signals wait until the Destination is gone, so
    // that a failure is explained first.
    std::error_code finish() {
        held_ = std::make_unique<HeldStops>();
        if (!error_ && !started_)
            start(); // nothing but empty lines after the ruler: an empty file
        if (!error_)
            error_ = file_.commit();
        cancelRemoveOnStop();
        return error_;
    }

    // The stops held since finish(), when a stop came meanwhile: the caller says what was
    // written before it lets the stop end the program.
    std::unique_ptr<HeldStops> stopThatCame() {
        return held_ && held_->stopPending() ? std::move(held_) : nullptr;
    }

    std::string failure() const {
        return descriptor_ ? writeFailure(error_) : writeFailure(path_, error_, file_);
    }

private:
    void start() {
        started_ = true;
        // A stop between making the temporary file and arming its removal would leave it behind.
        const HeldStops held;
        error_ = descriptor_ ? file_.openDescriptor(*descriptor_) : file_.open(path_, existing_);
        if (!error_)
            removeOnStop(file_.temporaryPath());
    }

    std::string path_; // empty for a descriptor of its own
    std::string name_;
    std::optional<int> descriptor_;
    ExistingTarget existing_ = ExistingTarget::Replace;
    OutputFile file_;
    bool started_ = false;
    std::error_code error_;
    std::unique_ptr<HeldStops> held_; // before file_ in destruction: outlives any cleanup
};

// What one call has written so far, so that no listing's output replaces another's: for each
// output, the listing it came from.
struct WrittenFrom {
    std::string listingName;
    FileIdentity listing;
};
using WrittenOutputs = std::map<FileIdentity, WrittenFrom>;

// Refuses an output that is the listing itself, one that an earlier listing of this call wrote,
// or an existing file (or a symbolic link to a file yet to come) without --force. `source` is
// the open listing.
bool outputAllowed(const std::string& listing, const FileFacts& source, const Destination& out,
                   const Options& options, const WrittenOutputs& written) {
    const std::string listingName = displayName(listing, "standard input");
    if (const std::optional<int> fd = out.descriptor()) {
        if (*fd == StandardOutput && options.closed.output) {
            complain(out.name(), ClosedOutput);
            return false;
        }
        // Reading what is written would never end: `sec2qlm-cli -o - s.sec >> s.sec`.
        if (checkTarget(*fd, source.identity).holds == TargetHolds::TheListing) {
            complain(listingName, "is also " + out.name() + "; nothing written");
            return false;
        }
        return true;
    }
    const TargetCheck target = checkTarget(out.name(), source.identity);
    if (target.holds == TargetHolds::TheListing) {
        complain(out.name(), OutputIsListingForCli);
        return false;
    }
    if (const auto earlier = target.identity ? written.find(*target.identity) : written.end();
        earlier != written.end()) {
        const WrittenFrom& from = earlier->second;
        if (from.listing == source.identity)
            complain(listingName, "given again; its output " + quoteName(out.name()) +
                                      " was written from it already");
        else
            complain(listingName, "its output " + quoteName(out.name()) +
                                      " is also the output of " + quoteName(from.listingName) +
                                      (options.outputFolder ? "; convert it on its own with -o"
                                                            : "; use -o or -d"));
        return false;
    }
    if (options.force)
        return true;
    if (target.holds == TargetHolds::AFile) {
        complain(out.name(), ExistsWithoutForce);
        return false;
    }
    if (target.holds == TargetHolds::ALinkToNothing) {
        complain(out.name(), "is a symbolic link to a file that does not exist; use -f to "
                             "write through it");
        return false;
    }
    return true;
}

// Converts one listing; explains any failure on standard error and adds up what was written.
// A stop that came while its output was put in place is handed back in `stopped`, still held.
bool convertOne(const std::string& listing, const Options& options, std::size_t& worldsWritten,
                WrittenOutputs& written, std::unique_ptr<HeldStops>& stopped) {
    const std::string listingName = displayName(listing, "standard input");
    // The listing is opened first: a missing one is reported as what it is, whatever its
    // output's name holds. A FIFO is waited for, as the shell's own commands do.
    ListingFile file;
    if (listing != StdioName) {
        if (const std::error_code error = file.open(listing, WriterWait::Wait)) {
            complain(listingName, holdsPatternInFolder(listing)
                                      ? std::string(PatternInFolderFailure)
                                      : openFailure(listing, error));
            return false;
        }
    }
    if (listing == StdioName && options.closed.input) {
        complain(listingName, readFailure(std::make_error_code(std::errc::bad_file_descriptor)));
        return false;
    }
    const int input = listing == StdioName ? StandardInput : file.fd();
    std::error_code error;
    const std::optional<FileFacts> source = factsOf(input, error);
    if (!source) {
        complain(listingName, readFailure(error));
        return false;
    }

    const std::string output = options.output.value_or(
        listing == StdioName ? std::string(StdioName)
                             : defaultOutputFor(listing, options.outputFolder));
    // Without --force an output that appears meanwhile (another run's) is still never replaced.
    std::optional<Destination> destination;
    if (output == StdioName)
        destination.emplace();
    else
        destination.emplace(output, options.force ? ExistingTarget::Replace : ExistingTarget::Keep);
    Destination& out = *destination;
    if (!outputAllowed(listing, *source, out, options, written))
        return false;
    const TextSink sink = [&out](std::string_view text) { out.write(text); };
    const ListingReport report = readListing(input, sink, options.rulerless);
    if (report.status != ListingStatus::Converted) {
        complain(listingName, readFailure(report));
        return false;
    }
    if (out.finish()) {
        complain(out.name(), out.failure());
        return false;
    }
    if (!out.descriptor())
        if (const std::optional<FileFacts> target = factsOf(out.name(), error))
            if (target->kind == FileKind::Regular)
                written.emplace(target->identity, WrittenFrom{listingName, source->identity});
    worldsWritten += report.worldsConverted;
    if (!options.quiet)
        for (const std::string& note : notesOn(report))
            complain(listingName, note);
    stopped = out.stopThatCame();
    return true;
}

// The options, named once. Those without a short name stand for themselves by a code of
// their own.
enum LongOnly { NoRuler = 256, ShowVersion };

constexpr option LongOptions[] = {
    {"output", required_argument, nullptr, 'o'},    {"output-dir", required_argument, nullptr, 'd'},
    {"force", no_argument, nullptr, 'f'},           {"quiet", no_argument, nullptr, 'q'},
    {"no-ruler", no_argument, nullptr, NoRuler},    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, ShowVersion}, {nullptr, 0, nullptr, 0},
};
// "-": operands come back in order, as option 1, wherever they stand (whatever POSIXLY_CORRECT
// says); ":": a missing value is told apart from an unknown option.
constexpr const char* ShortOptions = "-:o:d:fqh";

const option* optionCoded(int code) {
    for (const option* o = LongOptions; o->name; ++o)
        if (o->val == code)
            return o;
    return nullptr;
}

// The usage error for what getopt_long refused: `given` is the argument it was in.
int refusedOption(int result, int code, std::string_view given) {
    const bool isLong = given.starts_with("--");
    const option* known = optionCoded(code);
    if (isLong && known && given.find('=') != std::string_view::npos)
        return usageError(std::string("option --") + known->name + " takes no value");
    if (result == ':' && known)
        return usageError(isLong ? std::string("option --") + known->name + " needs a value"
                                 : std::string("option -") + static_cast<char>(code) +
                                       " needs a value");
    if (isLong)
        return usageError("unknown option " + std::string(given.substr(0, given.find('='))));
    return usageError("unknown option " + std::string{'-', static_cast<char>(code)});
}

// Options may stand anywhere among the listings, as GNU programs take them, until "--"; short
// ones may be bundled (-fq) and take their value attached (-oOUT) or as the next argument; long
// ones as --name=VALUE or --name VALUE, and by any prefix that names one option.
std::optional<int> parseArguments(const std::vector<std::string>& args, Options& options,
                                  std::vector<std::string>& operands) {
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(Program);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : owned)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(owned.size());
    opterr = 0; // the program's own words, below
    if (std::any_of(args.begin(), args.end(), asksForHelp)) {
        printText(StandardStream::Output, std::string(Usage) + Help);
        return 0;
    }
    for (;;) {
        const int before = optind;
        const int result = getopt_long(argc, argv.data(), ShortOptions, LongOptions, nullptr);
        if (result == -1)
            break;
        switch (result) {
        case 1:
            operands.emplace_back(optarg);
            break;
        // A second one would otherwise win unseen, and the first was meant too.
        case 'o':
            if (options.output)
                return usageError("-o is given twice; give one output");
            options.output = optarg;
            break;
        case 'd':
            if (options.outputFolder)
                return usageError("-d is given twice; give one output folder");
            options.outputFolder = optarg;
            break;
        case 'f':
            options.force = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case NoRuler:
            options.rulerless = RulerlessListings::ReadByFields;
            break;
        case 'h':
            printText(StandardStream::Output, std::string(Usage) + Help);
            return 0;
        case ShowVersion:
            printText(StandardStream::Output, std::string(Program) + " " + SEC2QLM_VERSION + "\n");
            return 0;
        default: // '?' or ':'
            return refusedOption(result, optopt, argv[std::min(before, argc - 1)]);
        }
    }
    for (int i = optind; i < argc; ++i) // after "--"
        operands.emplace_back(argv[i]);
    return std::nullopt;
}

// Returns the exit status to end with at once, or nothing when the listings are to be converted.
std::optional<int> parseOptions(const std::vector<std::string>& args, Options& options) {
    std::vector<std::string> operands;
    if (const std::optional<int> status = parseArguments(args, options, operands))
        return status;
    for (const std::string& operand : operands) {
        if (!isPattern(operand)) {
            options.listings.push_back(operand);
            continue;
        }
        const std::vector<std::string> matches = listingsNamedBy(operand);
        if (matches.empty())
            options.unmatchedPatterns.push_back(operand);
        options.listings.insert(options.listings.end(), matches.begin(), matches.end());
    }
    std::vector<std::string> named = options.listings;
    for (const std::optional<std::string>* name : {&options.output, &options.outputFolder})
        if (*name)
            named.push_back(**name);
    for (const std::string& name : named)
        if (holdsStrayQuote(name))
            return usageError(
                quoteName(name) +
                " holds a double quote: a backslash just before a closing quote keeps the "
                "quote and joins what follows; end the name without that backslash, or double "
                "it");
    if (options.listings.empty() && options.unmatchedPatterns.empty())
        return usageError("no listing given");
    if (options.output && options.output->empty())
        return usageError("the output name is empty");
    if (options.output && options.listings.size() > 1)
        return usageError("-o names the output of a single listing");
    if (options.output && options.outputFolder)
        return usageError("-o and -d cannot be given together");
    if (std::count(options.listings.begin(), options.listings.end(), StdioName) > 1)
        return usageError("standard input (-) can be read only once");
    if (options.outputFolder) {
        if (options.outputFolder->empty())
            return usageError("the output folder name is empty");
        const std::string folder = "the output folder " + quoteName(*options.outputFolder);
        std::error_code error;
        const std::optional<FileFacts> facts = factsOf(*options.outputFolder, error);
        if (!facts)
            return usageError(error == std::errc::no_such_file_or_directory
                                  ? folder + " does not exist"
                                  : folder + ": " + error.message());
        if (facts->kind != FileKind::Folder)
            return usageError(folder + " is not a folder");
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const ClosedStreams closed = reserveStandardDescriptors();
    useBinaryStandardStreams();
    Options options;
    options.closed = closed;
    if (const std::optional<int> status = parseOptions(programArguments(argc, argv), options))
        return *status;

    installStopHandlers();
    for (const std::string& pattern : options.unmatchedPatterns)
        complain(pattern, "no file matches this pattern");
    std::size_t converted = 0;
    std::size_t worldsWritten = 0;
    WrittenOutputs written;
    // A stop that came while an output was put in place ends the program once the summary has
    // said what was written: the output is whole and in place.
    std::unique_ptr<HeldStops> stopped;
    for (const std::string& listing : options.listings) {
        converted += convertOne(listing, options, worldsWritten, written, stopped) ? 1 : 0;
        if (stopped)
            break;
    }

    if (!options.quiet)
        printText(
            StandardStream::Error,
            std::string(Program) + ": " + std::to_string(converted) + " of " +
                plural(options.listings.size() + options.unmatchedPatterns.size(), "listing") +
                " converted, " + plural(worldsWritten, "world") + " written\n");
    if (stopped) {
        stopped.reset();
        endByStop();
    }
    return converted == options.listings.size() && options.unmatchedPatterns.empty() ? 0
                                                                                     : ExitFailure;
}
