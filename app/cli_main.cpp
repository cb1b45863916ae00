// sec2qlm-cli: converts sector listings to QLM files in a batch, explaining every failure.

#include "conversion/listing_reader.h"
#include "conversion/messages.h"
#include "conversion/output_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <getopt.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace sec2qlm;

constexpr const char* Program = "sec2qlm-cli";
constexpr const char* Usage =
    "usage: sec2qlm-cli [-o OUTPUT | -d FOLDER] [-f] [-q] [--no-ruler] LISTING...\n";
constexpr const char* Help =
    "Converts sector listings to the QLM column layout: UWP and SEC listings with a\n"
    "column ruler, the column layout with a dashed separator line under its header,\n"
    "and the tab-delimited layout.\n"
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
    "      --help                show this help and exit\n"
    "      --version             show the version and exit\n"
    "\n"
    "Exit status: 0 when every listing converted, 1 when any failed, 2 on a usage error.\n";

constexpr std::string_view StdioName = "-";
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

struct Options {
    std::optional<std::string> output;
    std::optional<std::string> outputFolder;
    bool force = false;
    bool quiet = false;
    RulerlessListings rulerless = RulerlessListings::Refuse;
    std::vector<std::string> listings;
};

void complain(std::string_view path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", Program, aboutFile(path, reason).c_str());
}

int usageError(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n%s", Program, reason.c_str(), Usage);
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
    return (std::filesystem::path(*folder) / std::filesystem::path(output).filename()).string();
}

std::string plural(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The temporary file being written, for the signal handler to remove: a copy prepared before
// it is needed, since a handler may only call async-signal-safe functions.
char pendingTemporary[PATH_MAX + 1];
volatile std::sig_atomic_t pendingTemporaryArmed = 0;

void armCleanup(const std::string& temporary) {
    pendingTemporaryArmed = 0;
    if (temporary.empty() || temporary.size() > PATH_MAX)
        return;
    std::memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
    pendingTemporaryArmed = 1;
}

void disarmCleanup() {
    pendingTemporaryArmed = 0;
}

extern "C" void removeTemporaryAndStop(int signal) {
    if (pendingTemporaryArmed)
        ::unlink(pendingTemporary);
    // Ends as the signal would have ended it, so that the shell sees what stopped it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void handleSignals() {
    // A file-size limit then fails the write with EFBIG, and the failure path cleans up.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino};
}

// Holds back the signals that stop the program for as long as it lives: putting a file in place
// is not to be cut short, and what it leaves (a kept copy, say) is to be explained before the
// program may end.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t stopping;
        sigemptyset(&stopping);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&stopping, signal);
        ::sigprocmask(SIG_BLOCK, &stopping, &previous_);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// Where the converted text goes: a file put in place whole at the end, or one of the process's
// descriptors (standard output for -), written where it stands. The file is only started with
// the first text, so that a listing with nothing to convert leaves nothing behind, not even for
// a moment.
class Destination {
public:
    Destination(std::string path, ExistingTarget existing)
        : path_(path == StdioName ? "/dev/stdout" : path)
        , name_(displayName(path, "standard output"))
        , existing_(existing) {}
    ~Destination() { disarmCleanup(); }

    const std::string& name() const { return name_; }
    // The descriptor written through, for standard output and paths such as /dev/fd/3.
    std::optional<int> descriptor() const { return descriptorNamedBy(path_); }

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
        held_.emplace();
        if (!error_ && !started_)
            start(); // nothing but empty lines after the ruler: an empty file
        if (!error_)
            error_ = file_.commit();
        disarmCleanup();
        return error_;
    }

    std::string failure() const { return writeFailure(path_, error_, file_); }

private:
    void start() {
        started_ = true;
        error_ = file_.open(path_, existing_);
        if (!error_)
            armCleanup(file_.temporaryPath());
    }

    std::string path_;
    std::string name_;
    ExistingTarget existing_;
    OutputFile file_;
    bool started_ = false;
    std::error_code error_;
    std::optional<HeldSignals> held_; // before file_ in destruction: outlives any cleanup
};

// What one call has written so far, so that no listing's output replaces another's.
using WrittenOutputs = std::map<FileIdentity, std::string>;

// Refuses an output that is the listing itself, one that an earlier listing of this call wrote,
// or an existing file (or a symbolic link to a file yet to come) without --force. `source` is
// the open listing.
bool outputAllowed(const std::string& listing, const struct stat& source, const Destination& out,
                   bool force, const WrittenOutputs& written) {
    const std::string listingName = displayName(listing, "standard input");
    if (const std::optional<int> fd = out.descriptor()) {
        // Reading what is written would never end: `sec2qlm-cli -o - s.sec >> s.sec`.
        struct stat target {};
        if (::fstat(*fd, &target) == 0 && S_ISREG(target.st_mode) &&
            identityOf(target) == identityOf(source)) {
            complain(listingName, "is also " + out.name() + "; nothing written");
            return false;
        }
        return true;
    }
    struct stat target {};
    if (::stat(out.name().c_str(), &target) != 0) {
        if (!force && ::lstat(out.name().c_str(), &target) == 0 && S_ISLNK(target.st_mode)) {
            complain(out.name(), "is a symbolic link to a file that does not exist; use -f to "
                                 "write through it");
            return false;
        }
        return true;
    }
    if (identityOf(target) == identityOf(source)) {
        complain(out.name(), OutputIsListingForCli);
        return false;
    }
    if (const auto earlier = written.find(identityOf(target)); earlier != written.end()) {
        complain(listingName, "its output " + quoteName(out.name()) + " is also the output of " +
                                  quoteName(earlier->second) + "; use -o or -d");
        return false;
    }
    if (S_ISREG(target.st_mode) && !force) {
        complain(out.name(), "already exists; use -f to replace it");
        return false;
    }
    return true;
}

// Converts one listing; explains any failure on standard error and adds up what was written.
bool convertOne(const std::string& listing, const Options& options, std::size_t& worldsWritten,
                WrittenOutputs& written) {
    const std::string listingName = displayName(listing, "standard input");
    // The listing is opened first: a missing one is reported as what it is, whatever its
    // output's name holds.
    ListingFile file;
    if (listing != StdioName) {
        if (const std::error_code error = file.open(listing)) {
            complain(listingName, "cannot open: " + error.message());
            return false;
        }
    }
    const int input = listing == StdioName ? STDIN_FILENO : file.fd();
    struct stat source {};
    if (::fstat(input, &source) != 0) {
        complain(listingName,
                 "cannot read: " + std::error_code(errno, std::generic_category()).message());
        return false;
    }

    const std::string output = options.output.value_or(
        listing == StdioName ? std::string(StdioName)
                             : defaultOutputFor(listing, options.outputFolder));
    // Without --force an output that appears meanwhile (another run's) is still never replaced.
    Destination out(output, options.force ? ExistingTarget::Replace : ExistingTarget::Keep);
    if (!outputAllowed(listing, source, out, options.force, written))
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
    struct stat target {};
    if (!out.descriptor() && ::stat(out.name().c_str(), &target) == 0)
        written.emplace(identityOf(target), listingName);
    worldsWritten += report.worldsConverted;
    if (const std::string note = missingFieldsNote(report); !note.empty() && !options.quiet)
        complain(listingName, note);
    return true;
}

// Returns the exit status to end with at once, or nothing when the listings are to be converted.
std::optional<int> parseOptions(int argc, char** argv, Options& options) {
    enum { HelpOption = 1000, VersionOption, NoRulerOption };
    static const struct option longOptions[] = {
        {"output", required_argument, nullptr, 'o'},
        {"output-dir", required_argument, nullptr, 'd'},
        {"force", no_argument, nullptr, 'f'},
        {"quiet", no_argument, nullptr, 'q'},
        {"no-ruler", no_argument, nullptr, NoRulerOption},
        {"help", no_argument, nullptr, HelpOption},
        {"version", no_argument, nullptr, VersionOption},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (;;) {
        const int option = ::getopt_long(argc, argv, ":o:d:fq", longOptions, nullptr);
        if (option == -1)
            break;
        switch (option) {
        case 'o':
            options.output = optarg;
            break;
        case 'd':
            options.outputFolder = optarg;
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
        case ':': {
            // getopt has moved past the element that lacks the value.
            const bool longForm = std::string_view(argv[optind - 1]).starts_with("--");
            const bool folder = optopt == 'd';
            return usageError(
                std::string("option ") +
                (longForm ? (folder ? "--output-dir" : "--output") : (folder ? "-d" : "-o")) +
                " needs a value");
        }
        default:
            // A long option is named by its long name, without any value given to it: getopt
            // reports a known one given a value by its short equivalent or number, and an
            // unknown one by none, having moved past it.
            for (const struct option& known : longOptions)
                if (known.name && optopt != 0 && known.val == optopt)
                    return usageError(std::string("option --") + known.name + " takes no value");
            if (optopt != 0)
                return usageError("unknown option " + std::string{'-', char(optopt)});
            const std::string_view given = argv[optind - 1];
            return usageError("unknown option " + std::string(given.substr(0, given.find('='))));
        }
    }
    options.listings.assign(argv + optind, argv + argc);
    if (options.listings.empty())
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
        struct stat info {};
        if (::stat(options.outputFolder->c_str(), &info) != 0)
            return usageError(errno == ENOENT ? folder + " does not exist"
                                              : folder + ": " + std::strerror(errno));
        if (!S_ISDIR(info.st_mode))
            return usageError(folder + " is not a folder");
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::optional<int> status = parseOptions(argc, argv, options))
        return *status;

    handleSignals();
    std::size_t converted = 0;
    std::size_t worldsWritten = 0;
    WrittenOutputs written;
    for (const std::string& listing : options.listings)
        converted += convertOne(listing, options, worldsWritten, written) ? 1 : 0;

    if (!options.quiet)
        std::fprintf(stderr, "%s: %zu of %s converted, %s written\n", Program, converted,
                     plural(options.listings.size(), "listing").c_str(),
                     plural(worldsWritten, "world").c_str());
    return converted == options.listings.size() ? 0 : ExitFailure;
}
