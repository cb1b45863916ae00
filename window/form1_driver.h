// The decisions (Form1Logic) for a desktop window, which can answer a request at once: a dialog
// returns its answer, and work runs on a thread of its own while the window's own event loop
// keeps it painting. The driver performs each request on the view, reads and writes the files
// itself, and hands every answer back to the logic until nothing more is asked.
//
//   Form1View     what the driver needs of a window
//   Form1Driver   the commands a window forwards, and the performing of the requests
#pragma once

#include "conversion/listing_source.h"
#include "conversion/operating_system.h"
#include "conversion/output_file.h"
#include "window/background_work.h"
#include "window/form1_logic.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sec2qlm {

// The answer that Enter gives to a question: never the one that loses the user's work.
enum class Default { Yes, No };

// What the driver needs of a window. Paths and the document are bytes: a path as the file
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
    // The box's text as the document's bytes. A view may answer the window while it takes them
    // out, as while it fills the box.
    virtual std::string document() = 0;
    virtual void showControls(const Form1Controls& controls) = 0;
    virtual void showTitle(const std::string& title) = 0;
    // The status line's words, and all they stand for (see request::ShowStatus).
    virtual void showStatus(const std::string& text, const std::string& detail) = 0;
    virtual void showBusy(bool busy) = 0;

    // Runs `work` on a thread of its own (see BackgroundWork) and returns once it has ended.
    // Meanwhile the window keeps painting and answering but starts no command; when the work
    // lasts, it shows `caption` with the progress and a Cancel that sets progress.cancelled,
    // as closing the window does.
    virtual void runInBackground(const std::string& caption, WorkProgress& progress,
                                 const std::function<void()>& work) = 0;
};

class Form1Driver {
public:
    // Shows the first state on `view`. Outputs are written through `system`.
    explicit Form1Driver(Form1View& view, std::size_t boxLimit = BoxLimit,
                         OutputSystem& system = systemOutput());
    ~Form1Driver();

    Form1State state() const { return logic_.state(); }

    void load();                               // Load
    void save();                               // Save
    void loadListing(const std::string& path); // named on the command line
    void drop(const std::string& path);        // dropped on the window
    // Quit, or closing the window: whether the program may end now. Asks first when the
    // conversion has not been saved, and saves it when the user says so.
    bool mayQuit();

private:
    struct Listing; // the listing read, open between its readings

    void handle(const Form1Event& event);
    void perform(const Form1Request& request);
    ReadOutcome read(const request::ReadListing& what);
    WriteOutcome writeDocument(const request::WriteDocument& what);
    WriteOutcome writeListing(const request::WriteListing& what);

    Form1View& view_;
    OutputSystem& system_;
    Form1Logic logic_;
    std::unique_ptr<Listing> listing_;
    std::string document_; // what the last reading gave, until it is shown
    bool quit_ = false;    // the logic said the program may end
};

} // namespace sec2qlm
