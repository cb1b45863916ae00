// What the window decides, apart from any toolkit: which dialog to show with which filters and
// proposal, what Load and Save do, which state follows, and what a failure or a question says.
// A view (the Qt window, or another) only draws, asks and shows what it is told.
#pragma once

#include "conversion/file_system.h"
#include "conversion/listing_source.h"
#include "conversion/output_writer.h"
#include "window/background_work.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sec2qlm {

enum class Form1State {
    Idle,      // the picture shows; Load is enabled, Save is not
    Converted, // the output box shows the conversion; Save is enabled, Load is not
};

// Filters in "Description|pattern|..." form.
inline constexpr std::string_view OpenFilter =
    "Sector Files (*.UWP *.SEC *.tab *.tsv *.csv *.txt *.t5col *.t5tab)|"
    "*.UWP *.SEC *.tab *.tsv *.csv *.txt *.t5col *.t5tab|"
    "Vandrel Sector Files (*.UWP)|*.UWP|Standard Sector Files (*.SEC)|*.SEC|All Files (*)|*";
inline constexpr std::string_view SaveFilter = "Quelmar Sector Files (*.QLM)|*.QLM";

// The largest conversion that goes into the box: some 80,000 worlds, the worlds of a hundred
// and fifty sectors. Filling a text box takes a third of a second for 8 MiB, more than a second
// for 32 MiB, and hundreds of megabytes, during which the window cannot answer; a larger
// conversion is offered for saving without being shown.
inline constexpr std::size_t BoxLimit = 8 * 1024 * 1024;

// The answer that Enter gives to a question: never the one that loses the user's work.
enum class Default { Yes, No };

enum class MessageKind {
    Failure, // something the user asked for did not happen
    Note,    // it happened, with something worth knowing
};

// What the decisions need of a window. Paths and the document are bytes: a path as the file
// system names it, the document as the QLM file holds it.
class Form1View {
public:
    virtual ~Form1View() = default;

    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> askOpenFile(std::string_view filter) = 0;
    virtual std::optional<std::string> askSaveFile(std::string_view filter,
                                                   const std::string& proposal) = 0;
    virtual void tell(const std::string& message, MessageKind kind) = 0;
    // True for `yes`, false for `no` or a closed question. Enter gives the default answer.
    virtual bool ask(const std::string& question, const std::string& yes, const std::string& no,
                     Default byDefault) = 0;
    // A question with three answers: 0, 1 or 2 for the one chosen, 2 for a closed question.
    // Enter gives the first.
    virtual int choose(const std::string& question, const std::string& first,
                       const std::string& second, const std::string& third) = 0;

    virtual void showDocument(std::string_view bytes) = 0;
    virtual std::string document() const = 0;
    virtual void showState(Form1State state) = 0;
    virtual void showTitle(const std::string& title) = 0;
    // What the status line says while the box does not have the caret: where the last save
    // went, until the next command; empty for nothing.
    virtual void showStatus(const std::string& text) = 0;
    virtual void showBusy(bool busy) = 0;

    // Runs `work` on a thread of its own (see BackgroundWork) and returns once it has ended.
    // Meanwhile the window keeps painting and answering but starts no command; when the work
    // lasts, it shows `caption` with the progress and a Cancel that sets progress.cancelled,
    // as closing the window does.
    virtual void runInBackground(const std::string& caption, WorkProgress& progress,
                                 const std::function<void()>& work) = 0;
};

class Form1Logic {
public:
    // Shows the Idle state on the view. A conversion larger than `boxLimit` bytes is offered
    // for saving rather than shown. Outputs are written through `system`.
    explicit Form1Logic(Form1View& view, std::size_t boxLimit = BoxLimit,
                        OutputSystem& system = systemOutput());

    Form1State state() const { return state_; }

    // Load: empties the box, asks for a listing and loads it.
    void load();
    // Loads the listing at `path` as if Load had chosen it (the command line).
    void loadListing(const std::string& path);
    // A listing dropped on the window: loaded while Idle; while a conversion is shown, the user
    // is told why not.
    void drop(const std::string& path);
    // Save: asks for a name, proposing the listing's, and writes the box's text there.
    void save();
    // Whether the program may end now: asks first when the conversion has not been saved, and
    // saves it when the user says so.
    bool mayQuit();

private:
    struct Reading; // a listing read in the background, and what became of it

    void setState(Form1State state);
    // The window's caption, after `first` when it is not empty.
    void setTitle(const std::string& first);
    void failed(const std::string& path, const std::string& reason);
    Reading readInBackground(const std::string& path, ListingSource& source, std::uint64_t size,
                             ListingLayout reading);
    // Asks where to save, proposing the output of `listing`: nothing when the user cancelled
    // or chose the listing itself (which is said).
    std::optional<std::string> chooseOutput(const std::string& listing,
                                            const std::optional<FileIdentity>& identity);
    // Converts the listing straight into a QLM file, as the batch command does.
    // `source` is read again from its start, as `reading` says; `begun` is the reading that
    // outgrew the box.
    void saveWithoutShowing(const std::string& listing, const FileFacts& facts,
                            ListingSource& source, ListingLayout reading,
                            const ListingReport& begun);

    Form1View& view_;
    std::size_t boxLimit_;
    OutputSystem& system_;
    Form1State state_ = Form1State::Idle;
    std::string loadedPath_; // from the root: Save proposes its folder whatever the current one
    std::optional<FileIdentity> loaded_; // the listing's file, which Save must not write over
};

} // namespace sec2qlm
