// sec2qlm-cli: converts sector listings to QLM files in a batch, explaining every failure.

#include "conversion/listing_reader.h"
#include "conversion/output_writer.h"

#include <cstdio>
#include <filesystem>
#include <getopt.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace sec2qlm;

constexpr const char* Program = "sec2qlm-cli";
constexpr const char* Usage = "usage: sec2qlm-cli [-o OUTPUT] [-f] [-q] [--no-ruler] LISTING...\n";
constexpr const char* Help =
    "Converts sector listings to the QLM column layout: UWP and SEC listings with a\n"
    "column ruler, the column layout with a dashed separator line under its header,\n"
    "and the tab-delimited layout.\n"
    "\n"
    "Each LISTING is written beside itself with its extension replaced by .QLM\n"
    "(Gateway.sec gives Gateway.QLM). A LISTING of - is read from standard input\n"
    "and written to standard output.\n"
    "\n"
    "  -o, --output OUTPUT  write the one LISTING to OUTPUT (- for standard output)\n"
    "  -f, --force          replace output files that already exist\n"
    "  -q, --quiet          print no summary line\n"
    "      --no-ruler       read a SEC listing without a column ruler by the shape\n"
    "                       of its world lines\n"
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when every listing converted, 1 when any failed, 2 on a usage error.\n";

constexpr std::string_view StdioName = "-";
constexpr std::string_view OutputExtension = ".QLM";
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

struct Options {
    std::optional<std::string> output;
    bool force = false;
    bool quiet = false;
    RulerlessListings rulerless = RulerlessListings::Refuse;
    std::vector<std::string> listings;
};

void complain(std::string_view path, const std::string& reason) {
    std::fprintf(stderr, "%s: %.*s: %s\n", Program, static_cast<int>(path.size()), path.data(),
                 reason.c_str());
}

int usageError(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n%s", Program, reason.c_str(), Usage);
    return ExitUsage;
}

std::string displayName(std::string_view path, std::string_view stdioName) {
    return path == StdioName ? std::string(stdioName) : std::string(path);
}

std::string defaultOutputFor(const std::string& listing) {
    return std::filesystem::path(listing).replace_extension(OutputExtension).string();
}

std::string plural(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string noRuler(const ListingReport& report) {
    if (report.layout == ListingLayoutKind::Fields)
        return "no column ruler found, and no line looks like a world";
    if (const std::size_t n = report.linesLikeWorlds; n > 0)
        return "no column ruler found; " + std::to_string(n) +
               (n == 1 ? " line looks like a world: convert it"
                       : " lines look like worlds: convert them") +
               " with --no-ruler";
    return "no column ruler and no column header found; not a sector listing";
}

std::string readFailure(const ListingReport& report) {
    switch (report.status) {
    case ListingStatus::CannotOpen:
        return "cannot open: " + report.error.message();
    case ListingStatus::NoRuler:
        return noRuler(report);
    case ListingStatus::NothingAfterRuler:
        return "nothing after the column ruler";
    case ListingStatus::NothingAfterHeader:
        return report.layout == ListingLayoutKind::Tab
                   ? "a tab-delimited header but no world after it"
                   : "a column header but no world after it";
    case ListingStatus::ReadError:
        return "read error after " + plural(report.linesRead, "line") +
               " of worlds: " + report.error.message();
    case ListingStatus::Converted:
        break;
    }
    return {};
}

// Where the converted text goes: a file put in place whole at the end, or standard output.
// The file is only started with the first text, so that a listing with nothing to convert
// leaves nothing behind, not even for a moment.
class Destination {
public:
    explicit Destination(std::string path)
        : path_(std::move(path)) {}

    bool isStdout() const { return path_ == StdioName; }
    std::string name() const { return displayName(path_, "standard output"); }

    // Keeps the first error and drops what follows it; finish() reports it.
    void write(std::string_view text) {
        if (!error_ && !started_)
            start();
        if (!error_)
            error_ = isStdout() ? writeAll(STDOUT_FILENO, text) : file_.write(text);
    }

    std::error_code finish() {
        if (!error_ && !started_)
            start(); // nothing but empty lines after the ruler: an empty file
        if (!error_ && !isStdout())
            error_ = file_.commit();
        return error_;
    }

private:
    void start() {
        started_ = true;
        if (!isStdout())
            error_ = file_.open(path_);
    }

    std::string path_;
    OutputFile file_;
    bool started_ = false;
    std::error_code error_;
};

std::optional<struct stat> statOf(const std::string& path) {
    struct stat info {};
    const bool found =
        path == StdioName ? ::fstat(STDIN_FILENO, &info) == 0 : ::stat(path.c_str(), &info) == 0;
    return found ? std::optional(info) : std::nullopt;
}

// Refuses an output that is the listing itself, or an existing file without --force.
bool outputAllowed(const std::string& listing, const Destination& out, bool force) {
    if (out.isStdout())
        return true;
    const std::optional<struct stat> target = statOf(out.name());
    if (!target)
        return true;
    const std::optional<struct stat> source = statOf(listing);
    if (source && source->st_dev == target->st_dev && source->st_ino == target->st_ino) {
        complain(out.name(), "is the listing itself; choose another output with -o");
        return false;
    }
    if (S_ISREG(target->st_mode) && !force) {
        complain(out.name(), "already exists; use -f to replace it");
        return false;
    }
    return true;
}

// Converts one listing; explains any failure on standard error and adds up what was written.
bool convertOne(const std::string& listing, const Options& options, std::size_t& worldsWritten) {
    Destination out(options.output.value_or(listing == StdioName ? std::string(StdioName)
                                                                 : defaultOutputFor(listing)));
    if (!outputAllowed(listing, out, options.force))
        return false;
    const TextSink sink = [&out](std::string_view text) { out.write(text); };
    const ListingReport report = listing == StdioName
                                     ? readListing(STDIN_FILENO, sink, options.rulerless)
                                     : readListing(listing, sink, options.rulerless);
    if (report.status != ListingStatus::Converted) {
        complain(displayName(listing, "standard input"), readFailure(report));
        return false;
    }
    if (const std::error_code error = out.finish()) {
        complain(out.name(), "cannot write: " + error.message());
        return false;
    }
    worldsWritten += report.worldsConverted;
    return true;
}

// Returns the exit status to end with at once, or nothing when the listings are to be converted.
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
    enum { HelpOption = 1000, VersionOption, NoRulerOption };
    static const struct option longOptions[] = {
        {"output", required_argument, nullptr, 'o'},
        {"force", no_argument, nullptr, 'f'},
        {"quiet", no_argument, nullptr, 'q'},
        {"no-ruler", no_argument, nullptr, NoRulerOption},
        {"help", no_argument, nullptr, HelpOption},
        {"version", no_argument, nullptr, VersionOption},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (;;) {
        const int option = ::getopt_long(argc, argv, ":o:fq", longOptions, nullptr);
        if (option == -1)
            break;
        switch (option) {
        case 'o':
            options.output = optarg;
            break;
        case 'f':
            options.force = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case NoRulerOption:
            options.rulerless = RulerlessListings::ReadByFields;
            break;
        case HelpOption:
            std::fputs(Usage, stdout);
            std::fputs(Help, stdout);
            return 0;
        case VersionOption:
            std::printf("%s %s\n", Program, SEC2QLM_VERSION);
            return 0;
        case ':':
            return usageError(std::string("option ") + argv[optind - 1] + " needs a value");
        default:
            return usageError("unknown option " + (optopt != 0 ? std::string{'-', char(optopt)}
                                                               : std::string(argv[optind - 1])));
        }
    }
    options.listings.assign(argv + optind, argv + argc);
    if (options.listings.empty())
        return usageError("no listing given");
    if (options.output && options.output->empty())
        return usageError("the output name is empty");
    if (options.output && options.listings.size() > 1)
        return usageError("-o names the output of a single listing");
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> status = parseOptions(argc, argv, options))
        return *status;

    std::size_t converted = 0;
    std::size_t worldsWritten = 0;
    for (const std::string& listing : options.listings)
        converted += convertOne(listing, options, worldsWritten) ? 1 : 0;

    if (!options.quiet)
        std::fprintf(stderr, "%s: %zu of %s converted, %s written\n", Program, converted,
                     plural(options.listings.size(), "listing").c_str(),
                     plural(worldsWritten, "world").c_str());
    return converted == options.listings.size() ? 0 : ExitFailure;
}
