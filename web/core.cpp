// The core as the page's worker calls it: the window's decisions (Form1Logic), the same as the
// desktop windows', with the listing read in pieces from the browser's file, the document it
// gives, the box's text and the bytes back.
//
//   PageConversion   one listing's readings, fed the bytes the worker reads
//   BoxBytes         the box's text as a QLM file's bytes
//   PageSession      the decisions: the page's events in, its requests out as plain objects

#include "conversion/listing_source.h"
#include "conversion/messages.h"
#include "conversion/output_file.h"
#include "window/form1_layout.h"
#include "window/form1_logic.h"

#include <type_traits>
#include <utility>

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sec2qlm::web {
namespace {

using emscripten::val;

// The page's box: a zero byte shows as U+2400, as a box of the desktop cannot hold one either.
constexpr form1::BoxText<char16_t> BoxText{0x2400, form1::LineEnds::LineFeeds};

// One listing, read as the window reads it: by its ruler or header first, then, if the user
// says so, by the field pattern; for the box or, when it is too large for the box, on for
// saving. The worker hands each reading the listing's bytes as the browser gives them: the core
// never waits for a file.
class PageConversion {
public:
    // Begins a reading from the listing's first byte, for the box. A document that outgrows the
    // box ends the reading after the piece that made it, which can go on for saving.
    void begin(bool byFields) {
        ended_ = false;
        tooLarge_ = false;
        saving_ = false;
        document_.clear();
        // Room for a box's worth and the piece that outgrows it (a few MiB of listing may give
        // more than the box takes many times over), taken at once: growing step by step would
        // copy the document and touch fresh memory at every step. The pages the document never
        // reaches are never touched.
        document_.reserve(2 * BoxLimit);
        reading_.reset();
        reading_.emplace(
            [this](std::string_view piece) {
                document_.append(piece);
                if (!saving_ && document_.size() > PageBoxLimit)
                    tooLarge_ = true;
            },
            byFields ? ListingLayout::Fields : ListingLayout::Ruler, !byFields);
    }

    // Goes on with a reading that outgrew the box, for saving, where it stopped. The worker
    // takes what the document holds (pending), and then what each piece gives before it feeds
    // the next: the module's memory holds no more of the document than that.
    void goOnForSaving() {
        saving_ = true;
        ended_ = false;
        tooLarge_ = false;
    }

    // Where the worker puts the next `size` bytes of the listing, in the module's memory.
    std::uintptr_t room(double size) {
        const auto needed = static_cast<std::size_t>(size);
        if (room_.size() < needed)
            room_.resize(needed);
        return reinterpret_cast<std::uintptr_t>(room_.data());
    }

    // Converts the `size` bytes put in the room. False once the reading has ended: it gave up
    // on the listing, or the document outgrew the box. No more bytes are wanted then.
    bool feed(double size) {
        ended_ = !reading_->feed({room_.data(), static_cast<std::size_t>(size)}) || tooLarge_;
        return !ended_;
    }

    // The listing has ended, or the reading has (it gave up, was stopped or outgrew the box).
    void finish() { report_ = ended_ ? reading_->report() : reading_->finish(); }
    // The browser could not read the listing on.
    void failed() { report_ = reading_->failed(std::make_error_code(std::errc::io_error)); }
    // Stopped by the user: the reading has come to nothing.
    void stopped() {
        report_ = reading_->report();
        report_.status = ListingStatus::Stopped;
    }
    // What came of the last reading.
    const ListingReport& report() const { return report_; }
    bool tooLarge() const { return tooLarge_; }
    // Whether the document it gave is whole, to be shown or written.
    bool whole() const { return report_.status == ListingStatus::Converted; }

    // What the reading for saving has converted and the worker has not taken yet, in the
    // module's memory.
    std::uintptr_t pendingAt() const { return reinterpret_cast<std::uintptr_t>(document_.data()); }
    double pendingSize() const { return static_cast<double>(document_.size()); }
    // The worker has taken it.
    void taken() { document_.clear(); }

    // The box's text, as UTF-16 code units in the module's memory.
    std::uintptr_t boxTextAt() {
        boxText_.assign(document_.size(), u'\0');
        BoxText.ofBytes(document_, boxText_.data());
        return reinterpret_cast<std::uintptr_t>(boxText_.data());
    }
    double boxTextSize() const { return static_cast<double>(boxText_.size()); }
    // Gives back the memory of a document that the page holds now.
    void release() {
        std::string().swap(document_);
        std::u16string().swap(boxText_);
        std::vector<char>().swap(room_);
    }

private:
    bool ended_ = false;
    bool tooLarge_ = false;
    bool saving_ = false;
    std::optional<ListingReading> reading_;
    ListingReport report_;
    std::vector<char> room_;
    std::string document_; // for the box, or what the worker has not taken yet
    std::u16string boxText_;
};

// The bytes that the box's text stands for, `size` UTF-16 code units at `at`.
class BoxBytes {
public:
    BoxBytes(std::uintptr_t at, double size) {
        const std::u16string_view text(reinterpret_cast<const char16_t*>(at),
                                       static_cast<std::size_t>(size));
        bytes_ = BoxText.bytesOf(text);
    }
    std::uintptr_t at() const { return reinterpret_cast<std::uintptr_t>(bytes_.data()); }
    double size() const { return static_cast<double>(bytes_.size()); }

private:
    std::string bytes_;
};

// A request as the page performs it: a plain object whose `kind` names it.
class RequestObject {
public:
    val operator()(const request::AskOpenFile&) const { return kind("askOpenFile"); }
    val operator()(const request::AskSaveFile& r) const {
        val o = kind("askSaveFile");
        o.set("proposal", r.proposal);
        return o;
    }
    val operator()(const request::Tell& r) const {
        val o = kind("tell");
        o.set("message", r.message);
        o.set("failure", r.kind == MessageKind::Failure);
        return o;
    }
    val operator()(const request::Ask& r) const {
        val o = kind("ask");
        o.set("question", r.question);
        val answers = val::array();
        for (const std::string& answer : r.answers)
            answers.call<void>("push", answer);
        o.set("answers", answers);
        o.set("byDefault", static_cast<double>(r.byDefault));
        return o;
    }
    val operator()(const request::ReadListing& r) const {
        val o = kind("readListing");
        o.set("byFields", r.layout == ListingLayout::Fields);
        o.set("again", r.again);
        o.set("caption", r.caption);
        return o;
    }
    val operator()(const request::WriteDocument& r) const {
        val o = kind("writeDocument");
        o.set("caption", r.caption);
        return o;
    }
    val operator()(const request::WriteListing& r) const {
        val o = kind("writeListing");
        o.set("caption", r.caption);
        return o;
    }
    val operator()(const request::ShowDocument&) const { return kind("showDocument"); }
    val operator()(const request::ClearDocument&) const { return kind("clearDocument"); }
    val operator()(const request::ShowControls& r) const {
        val o = kind("showControls");
        o.set("now", controls(r.controls));
        o.set("working", controls(controlsFor(r.state, true)));
        return o;
    }
    val operator()(const request::ShowTitle& r) const {
        val o = kind("showTitle");
        o.set("title", r.title);
        return o;
    }
    val operator()(const request::ShowStatus& r) const {
        val o = kind("showStatus");
        o.set("text", r.text);
        o.set("detail", r.detail);
        return o;
    }
    val operator()(const request::Quit&) const { return kind("quit"); }

private:
    static val kind(const char* name) {
        val o = val::object();
        o.set("kind", std::string(name));
        return o;
    }
    static val controls(const Form1Controls& c) {
        val o = val::object();
        o.set("pictureShown", c.pictureShown);
        o.set("boxShown", c.boxShown);
        o.set("boxEditable", c.boxEditable);
        o.set("loadEnabled", c.loadEnabled);
        o.set("saveEnabled", c.saveEnabled);
        o.set("focusInBox", c.focusInBox);
        o.set("unsavedWork", c.unsavedWork);
        return o;
    }
};

// The decisions for the page, and the listing they read. The page's names are file names: a
// browser gives no path, and no file is written through the core's file system.
class PageSession {
public:
    val start() const { return objects(logic_.start()); }

    // A command or an answer from the page: {kind, name, index}.
    val handle(const val& e) {
        const std::string kind = e["kind"].as<std::string>();
        const auto name = [&e] { return e["name"].as<std::string>(); };
        if (kind == "load")
            return answer(event::LoadPressed{});
        if (kind == "save")
            return answer(event::SavePressed{});
        if (kind == "quit")
            return answer(event::QuitPressed{});
        if (kind == "named")
            return answer(event::ListingNamed{name()});
        if (kind == "dropped")
            return answer(event::ListingDropped{name()});
        if (kind == "chosen")
            return answer(
                event::FileChosen{e["name"].isNull() ? std::nullopt : std::optional(name())});
        if (kind == "answered")
            return answer(event::Answered{static_cast<std::size_t>(e["index"].as<double>())});
        return val::array();
    }

    // The reading the page asked for has ended (see PageConversion).
    val read() {
        ReadOutcome outcome;
        outcome.report = conversion_.report();
        outcome.tooLarge = conversion_.tooLarge();
        outcome.cancelled = outcome.report.status == ListingStatus::Stopped;
        return answer(event::ListingRead{std::move(outcome)});
    }

    // The page has written the document, or could not (`browserFailure`, the browser's
    // words), or the user cancelled.
    val written(const std::string& browserFailure, bool cancelled) {
        WriteOutcome outcome;
        if (!browserFailure.empty())
            outcome.failure = std::string(CannotWrite) + browserFailure;
        outcome.cancelled = cancelled;
        outcome.report = conversion_.report();
        return answer(event::Written{std::move(outcome)});
    }

    PageConversion* conversion() { return &conversion_; }

private:
    val answer(const Form1Event& event) { return objects(logic_.handle(event)); }

    static val objects(const Form1Requests& requests) {
        val list = val::array();
        for (const Form1Request& request : requests)
            list.call<void>("push", std::visit(RequestObject{}, request));
        return list;
    }

    Form1Logic logic_{PageBoxLimit};
    PageConversion conversion_;
};

// The words the page shows of its own: the status line's, and the file type it saves.
val words() {
    val w = val::object();
    w.set("saveFilter", std::string(SaveFilter.substr(0, SaveFilter.find('|'))));
    w.set("caretLine", std::string(form1::CaretLine));
    w.set("caretColumn", std::string(form1::CaretColumn));
    w.set("statusAfterCaret", std::string(form1::StatusAfterCaret));
    return w;
}

// What the page says when the browser cannot give it a file to write.
std::string cannotWrite(const std::string& name, const std::string& browserFailure) {
    return aboutFile(name, std::string(CannotWrite) + browserFailure);
}

} // namespace
} // namespace sec2qlm::web

EMSCRIPTEN_BINDINGS(sec2qlm_core) {
    using namespace sec2qlm::web;
    emscripten::class_<PageConversion>("PageConversion")
        .function("begin", &PageConversion::begin)
        .function("room", &PageConversion::room)
        .function("feed", &PageConversion::feed)
        .function("finish", &PageConversion::finish)
        .function("failed", &PageConversion::failed)
        .function("stopped", &PageConversion::stopped)
        .function("whole", &PageConversion::whole)
        .function("goOnForSaving", &PageConversion::goOnForSaving)
        .function("pendingAt", &PageConversion::pendingAt)
        .function("pendingSize", &PageConversion::pendingSize)
        .function("taken", &PageConversion::taken)
        .function("boxTextAt", &PageConversion::boxTextAt)
        .function("boxTextSize", &PageConversion::boxTextSize)
        .function("release", &PageConversion::release);
    emscripten::class_<PageSession>("PageSession")
        .constructor<>()
        .function("start", &PageSession::start)
        .function("handle", &PageSession::handle)
        .function("read", &PageSession::read)
        .function("written", &PageSession::written)
        .function("conversion", &PageSession::conversion, emscripten::allow_raw_pointers());
    emscripten::class_<BoxBytes>("BoxBytes")
        .constructor<std::uintptr_t, double>()
        .function("at", &BoxBytes::at)
        .function("size", &BoxBytes::size);
    emscripten::function("words", &words);
    emscripten::function("cannotWrite", &cannotWrite);
}
