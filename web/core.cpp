// The core as the page's worker calls it: a listing read in pieces from the browser's file, the
// document it gives, the box's text and the bytes back, and every word the page shows, from the
// same places as the desktop windows and the batch command take them.

#include "conversion/listing_source.h"
#include "conversion/messages.h"
#include "conversion/output_writer.h"
#include "window/form1_layout.h"
#include "window/form1_logic.h"

#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads a piece of the listing that the worker holds (a File) synchronously: how many bytes,
// or -1 when the browser could not read it. The browser is asked for 4 MiB at a time, which
// serves many pieces: each read of a file costs a good deal apart from its bytes (a listing
// read 128 KiB at a time takes six times as long).
// clang-format off
EM_JS(double, readListingPiece, (char* into, double size, double offset), {
    const Chunk = 4 * 1024 * 1024;
    try {
        let kept = Module.kept;
        const holds = kept && kept.file === Module.listing && offset >= kept.at &&
                      (offset + size <= kept.at + kept.bytes.length ||
                       kept.at + kept.bytes.length >= kept.file.size);
        if (!holds) {
            const bytes = new FileReaderSync().readAsArrayBuffer(
                Module.listing.slice(offset, offset + Math.max(size, Chunk)));
            kept = Module.kept = { file: Module.listing, at: offset, bytes: new Uint8Array(bytes) };
        }
        const from = offset - kept.at;
        const piece = kept.bytes.subarray(from, Math.min(from + size, kept.bytes.length));
        HEAPU8.set(piece, into);
        return piece.length;
    } catch (error) {
        Module.readError = String(error && error.message || error);
        return -1;
    }
});
// clang-format on

// Hands a piece of a document too large for the box on to the page, which keeps it as it is.
EM_JS(void, handOverPiece, (const char* bytes, double size),
      { Module.onDocumentPiece(HEAPU8.slice(bytes, bytes + size).buffer); });

// Tells the page how far the reading has come. (The page stops a reading by ending the worker.)
EM_JS(void, tellProgress, (double bytesRead), { Module.onProgress(bytesRead); });

namespace sec2qlm::web {
namespace {

using emscripten::val;

// The page's box: a zero byte shows as U+2400, as a box of the desktop cannot hold one either.
// The page's text ends a line in a line feed, whatever the document held: each is CR LF again.
constexpr form1::BoxText<char16_t> BoxText{0x2400, false};

// One listing, read as the window reads it: by its ruler or header first, then, if the user
// says so, by the field pattern.
class PageConversion {
public:
    explicit PageConversion(std::string name)
        : name_(std::move(name))
        , source_([](char* into, std::size_t n, std::uint64_t offset, std::error_code& error) {
            const double got =
                readListingPiece(into, static_cast<double>(n), static_cast<double>(offset));
            if (got < 0)
                error = std::make_error_code(std::errc::io_error);
            return static_cast<std::int64_t>(got);
        }) {}

    // Reads the listing from its first byte; what came of it, in the page's words.
    val read(bool byFields) {
        if (byFields) {
            if (const std::optional<ListingReport> failure = source_.rewind(report_))
                report_ = *failure;
        }
        document_.clear();
        handedOver_ = 0;
        // Past the box's limit, the document goes on to the page a few MiB at a time: the
        // module's memory holds no more of it than that.
        const TextSink sink = [this](std::string_view piece) {
            document_.append(piece);
            if (handedOver_ + document_.size() > BoxLimit && document_.size() >= HandOverSize)
                handOver();
        };
        const ReadProgress progress = [](std::uint64_t bytesRead) {
            tellProgress(static_cast<double>(bytesRead));
            return true;
        };
        report_ = source_.read(sink, byFields ? ListingLayout::Fields : ListingLayout::Ruler,
                               !byFields, progress);
        val outcome = val::object();
        outcome.set("linesRead", static_cast<double>(report_.linesRead));
        outcome.set("worlds", static_cast<double>(report_.worldsConverted));
        const bool tooLarge = handedOver_ + document_.size() > BoxLimit;
        if (tooLarge)
            handOver();
        outcome.set("tooLarge", tooLarge);
        if (report_.status == ListingStatus::NoRuler && report_.linesLikeWorlds > 0 && !byFields)
            outcome.set("question", rulerlessQuestion(name_, report_.linesLikeWorlds));
        if (report_.status != ListingStatus::Converted)
            outcome.set("failure", aboutFile(name_, readFailure(report_)));
        else
            outcome.set("note", aboutFile(name_, notesOn(report_)));
        return outcome;
    }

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
    }

private:
    std::string name_;
    ListingSource source_;
    ListingReport report_;
    void handOver() {
        if (document_.empty())
            return;
        handOverPiece(document_.data(), static_cast<double>(document_.size()));
        handedOver_ += document_.size();
        document_.clear();
    }

    static constexpr std::size_t HandOverSize = 4 * 1024 * 1024;
    std::string document_; // what the page has not been handed yet
    std::size_t handedOver_ = 0;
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
        .function("read", &PageConversion::read)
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
    emscripten::function("writtenNote", &writtenNote);
    emscripten::function("aboutFile", &aboutListing);
}
