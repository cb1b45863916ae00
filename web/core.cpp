// The core as the page's worker calls it: a listing read in pieces from the browser's file, the
// document it gives, the box's text and the bytes back, and every word the page shows, from the
// same places as the desktop windows and the batch command take them.

#include "conversion/listing_source.h"
#include "conversion/messages.h"
#include "conversion/output_writer.h"
#include "window/form1_layout.h"
#include "window/form1_logic.h"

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
// The page's text ends a line in a line feed, whatever the document held: each is CR LF again.
constexpr form1::BoxText<char16_t> BoxText{0x2400, false};

// One listing, read as the window reads it: by its ruler or header first, then, if the user
// says so, by the field pattern; for the box or, when it is too large for the box, on for
// saving. The worker hands each reading the listing's bytes as the browser gives them: the core
// never waits for a file.
class PageConversion {
public:
    explicit PageConversion(std::string name)
        : name_(std::move(name)) {}

    // Begins a reading from the listing's first byte, for the box. A document that outgrows the
    // box ends the reading after the piece that made it, which can go on for saving.
    void begin(bool byFields) {
        byFields_ = byFields;
        ended_ = false;
        tooLarge_ = false;
        saving_ = false;
        document_.clear();
        // Room for a box's worth and the piece that outgrows it, taken at once: growing step by
        // step would copy the document and touch fresh memory at every step. The pages the
        // document never reaches are never touched.
        document_.reserve(2 * BoxLimit);
        reading_.reset();
        reading_.emplace(
            [this](std::string_view piece) {
                document_.append(piece);
                if (!saving_ && document_.size() > BoxLimit)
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

    // The listing has ended, or the reading has: what came of it, in the page's words.
    val finish() { return outcome(ended_ ? reading_->report() : reading_->finish()); }
    // The browser could not read the listing on.
    val failed() { return outcome(reading_->failed(std::make_error_code(std::errc::io_error))); }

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
    val outcome(const ListingReport& report) {
        val outcome = val::object();
        outcome.set("linesRead", static_cast<double>(report.linesRead));
        outcome.set("worlds", static_cast<double>(report.worldsConverted));
        outcome.set("tooLarge", tooLarge_);
        if (tooLarge_)
            return outcome; // goes on for saving, which tells what came of it
        if (report.status == ListingStatus::NoRuler && report.linesLikeWorlds > 0 && !byFields_)
            outcome.set("question", rulerlessQuestion(name_, report.linesLikeWorlds));
        if (report.status != ListingStatus::Converted)
            outcome.set("failure", aboutFile(name_, readFailure(report)));
        else
            outcome.set("note", aboutFile(name_, notesOn(report)));
        return outcome;
    }

    std::string name_;
    bool byFields_ = false;
    bool ended_ = false;
    bool tooLarge_ = false;
    bool saving_ = false;
    std::optional<ListingReading> reading_;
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
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find(u'\n', start);
            bytes_ += BoxText.bytesOf(text.substr(start, end - start));
            if (end == std::u16string_view::npos)
                break;
            bytes_ += "\r\n";
            start = end + 1;
        }
    }
    std::uintptr_t at() const { return reinterpret_cast<std::uintptr_t>(bytes_.data()); }
    double size() const { return static_cast<double>(bytes_.size()); }

private:
    std::string bytes_;
};

// Every word of the page that does not depend on a listing's contents.
val words() {
    val w = val::object();
    w.set("caption", std::string(form1::Caption));
    w.set("tooLargeQuestion", tooLargeQuestion(BoxLimit));
    w.set("saveDirectly", std::string(SaveDirectlyAnswer));
    w.set("convert", std::string(ConvertAnswer));
    w.set("cancel", std::string(CancelAnswer));
    w.set("droppedWhileConverted", std::string(DroppedWhileConvertedNote));
    w.set("unsaved", std::string(UnsavedQuestion));
    w.set("save", std::string(SaveAnswer));
    w.set("quit", std::string(QuitAnswer));
    w.set("cannotWrite", std::string(CannotWrite));
    w.set("saveFilter", std::string(SaveFilter.substr(0, SaveFilter.find('|'))));
    w.set("caretLine", std::string(form1::CaretLine));
    w.set("caretColumn", std::string(form1::CaretColumn));
    return w;
}

std::string loadedTitleOf(const std::string& name) {
    return form1::titled(loadedTitle(name));
}
std::string savedTitleOf(const std::string& name) {
    return form1::titled(savedTitle(name));
}
std::string proposalFor(const std::string& name) {
    return proposeSaveName(name);
}
std::string loadingCaptionOf(const std::string& name) {
    return loadingCaption(name);
}
std::string savingCaptionOf(const std::string& name) {
    return savingCaption(name);
}
std::string writtenNote(double worlds) {
    return writtenDirectlyNote(static_cast<std::size_t>(worlds));
}
std::string aboutListing(const std::string& name, const std::string& reason) {
    return aboutFile(name, reason);
}

} // namespace
} // namespace sec2qlm::web

EMSCRIPTEN_BINDINGS(sec2qlm_core) {
    using namespace sec2qlm::web;
    emscripten::class_<PageConversion>("PageConversion")
        .constructor<std::string>()
        .function("begin", &PageConversion::begin)
        .function("room", &PageConversion::room)
        .function("feed", &PageConversion::feed)
        .function("finish", &PageConversion::finish)
        .function("failed", &PageConversion::failed)
        .function("goOnForSaving", &PageConversion::goOnForSaving)
        .function("pendingAt", &PageConversion::pendingAt)
        .function("pendingSize", &PageConversion::pendingSize)
        .function("taken", &PageConversion::taken)
        .function("boxTextAt", &PageConversion::boxTextAt)
        .function("boxTextSize", &PageConversion::boxTextSize)
        .function("release", &PageConversion::release);
    emscripten::class_<BoxBytes>("BoxBytes")
        .constructor<std::uintptr_t, double>()
        .function("at", &BoxBytes::at)
        .function("size", &BoxBytes::size);
    emscripten::function("words", &words);
    emscripten::function("loadedTitle", &loadedTitleOf);
    emscripten::function("savedTitle", &savedTitleOf);
    emscripten::function("proposal", &proposalFor);
    emscripten::function("loadingCaption", &loadingCaptionOf);
    emscripten::function("savingCaption", &savingCaptionOf);
    emscripten::function("writtenNote", &writtenNote);
    emscripten::function("aboutFile", &aboutListing);
}
