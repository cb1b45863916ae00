// The core as the page's worker calls it: the window's driver (Form1Driver), the same as the
// desktop windows', over a view whose primitives the worker carries out or hands to the page.
// The worker has no threads: the driver works a piece at a time, the worker reading the
// browser's file and taking the output as the driver asks.
//
//   PageView     the primitives, kept as plain objects until the worker takes them
//   PageWindow   the driver and its view: the page's events in, the primitives out
//   words        what the page says of its own

#include "conversion/messages.h"
#include "conversion/paths.h"
#include "window/box_editing.h"
#include "window/form1_driver.h"
#include "window/form1_layout.h"

#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sec2qlm::web {
namespace {

using emscripten::val;

// A zero byte shows as U+2400, as a box of the desktop cannot hold one either. The page's
// editor parts lines at CR LF only, and keeps a lone CR or LF as the character it is.
constexpr form1::BoxText<char16_t> BoxText{0x2400, form1::LineEnds::Pairs};

val object(const char* kind) {
    val o = val::object();
    o.set("kind", std::string(kind));
    return o;
}

template <typename T> val object(const char* kind, const char* key, const T& value) {
    val o = object(kind);
    o.set(key, value);
    return o;
}

val controlsObject(const Form1Controls& c) {
    val o = object("showControls");
    o.set("pictureShown", c.pictureShown);
    o.set("boxShown", c.boxShown);
    o.set("boxEditable", c.boxEditable);
    o.set("loadEnabled", c.loadEnabled);
    o.set("saveEnabled", c.saveEnabled);
    o.set("unsavedWork", c.unsavedWork);
    o.set("focusInBox", c.focusInBox);
    return o;
}

// Each primitive becomes a plain object whose `kind` names it, kept in order until the worker
// takes them; the box's text and the output wait in the module's memory until then.
class PageView final : public Form1View {
public:
    void askOpenFile(std::string_view) override { put(object("askOpenFile")); }
    void askSaveFile(std::string_view, const std::string& proposal) override {
        put(object("askSaveFile", "proposal", proposal));
    }
    void tell(const std::string& message, MessageKind kind) override {
        val o = object("tell");
        o.set("message", message);
        o.set("failure", kind == MessageKind::Failure);
        put(o);
    }
    void ask(const std::string& question, const std::vector<std::string>& answers,
             std::size_t byDefault) override {
        val o = object("ask");
        o.set("question", question);
        val list = val::array();
        for (const std::string& answer : answers)
            list.call<void>("push", answer);
        o.set("answers", list);
        o.set("byDefault", static_cast<double>(byDefault));
        put(o);
    }
    void clearBox() override { put(object("clearBox")); }
    // The text, as UTF-16 code units, is read by the worker as it takes the primitives.
    void appendToBox(std::string_view bytes) override {
        std::u16string& text = boxTexts_.emplace_back(bytes.size(), u'\0');
        BoxText.ofBytes(bytes, text.data());
        val o = object("appendToBox");
        o.set("at", static_cast<double>(reinterpret_cast<std::uintptr_t>(text.data())));
        o.set("units", static_cast<double>(text.size()));
        put(o);
    }
    void boxFilled() override { put(object("boxFilled")); }
    void takeFromBox(std::size_t from, std::size_t units) override {
        val o = object("takeFromBox");
        o.set("from", static_cast<double>(from));
        o.set("units", static_cast<double>(units));
        put(o);
    }
    void showControls(const Form1Controls& controls) override { put(controlsObject(controls)); }
    void focusOnBox(bool box) override { put(object("focusOnBox", "box", box)); }
    void showTitle(const std::string& title) override { put(object("showTitle", "title", title)); }
    void showStatus(const std::string& text, const std::string& detail) override {
        status_ = text;
        val o = object("showStatus");
        o.set("text", text);
        o.set("detail", detail);
        put(o);
    }
    void showBusy(bool busy) override { put(object("showBusy", "busy", busy)); }
    void showProgress(const std::string& caption) override {
        put(object("showProgress", "caption", caption));
    }
    void showProgressDone(int permille) override {
        put(object("showProgressDone", "permille", permille));
    }
    void hideProgress() override { put(object("hideProgress")); }
    void wakeAfter(int milliseconds) override { put(object("wakeAfter", "ms", milliseconds)); }
    void wakeFromWork() override {} // no threads: no work of the driver's own to wake it
    void closeNow() override { put(object("closeNow")); }
    void readListing(std::uint64_t from, std::size_t size, bool again) override {
        val o = object("readListing");
        o.set("from", static_cast<double>(from));
        o.set("size", static_cast<double>(size));
        o.set("again", again);
        put(o);
    }
    // Kept until the worker takes it, before the primitives that follow it.
    void writeOutput(std::string_view bytes) override { output_.append(bytes); }
    void endOutput(bool whole) override { put(object("endOutput", "whole", whole)); }

    // The primitives since the last take, the output written meanwhile first.
    val take() {
        val taken = std::exchange(primitives_, val::array());
        if (!output_.empty()) {
            val o = object("writeOutput");
            o.set("at", static_cast<double>(reinterpret_cast<std::uintptr_t>(output_.data())));
            o.set("size", static_cast<double>(output_.size()));
            taken.call<void>("unshift", o);
        }
        return taken;
    }
    // The worker has read what the primitives taken pointed at.
    void taken() {
        output_.clear();
        boxTexts_.clear();
    }

    // What the status line says after the caret's place.
    const std::string& status() const { return status_; }

private:
    void put(const val& primitive) { primitives_.call<void>("push", primitive); }

    val primitives_ = val::array();
    std::string status_;
    std::vector<std::u16string> boxTexts_;
    std::string output_;
};

// The driver for the page, and its view. The page's names are file names: a browser gives no
// path, and no file is opened through the core's file system.
class PageWindow {
public:
    PageWindow()
        : driver_(view_, settings()) {}

    Form1Driver& driver() { return driver_; }
    val take() { return view_.take(); }
    void taken() { view_.taken(); }
    bool busy() const { return driver_.busy(); }
    void showProgressAfter(int milliseconds) { driver_.showProgressAfter(milliseconds); }
    // The status line while the box has the caret: its line, its column in characters, and
    // whether typing replaces.
    std::string caretStatus(double line, const std::u16string& text, double column,
                            bool overtype) const {
        return form1::withStatus(
            form1::caretPlace(static_cast<std::size_t>(line),
                              form1::characterColumn(text, static_cast<std::size_t>(column)),
                              overtype),
            view_.status());
    }

    // A command or an answer from the page: {kind, name, index}.
    void handle(const val& e) {
        const std::string kind = e["kind"].as<std::string>();
        const auto name = [&e] { return e["name"].as<std::string>(); };
        if (kind == "load")
            driver_.load();
        else if (kind == "save")
            driver_.save();
        else if (kind == "quit")
            driver_.quit();
        else if (kind == "named")
            driver_.loadListing(name());
        else if (kind == "dropped")
            driver_.drop(name());
        else if (kind == "chosen")
            driver_.fileChosen(e["name"].isNull() ? std::nullopt : std::optional(name()));
        else if (kind == "told")
            driver_.told();
        else if (kind == "answered")
            driver_.answered(static_cast<std::size_t>(e["index"].as<double>()));
        else if (kind == "cancel")
            driver_.cancel();
        else if (kind == "wake")
            driver_.wake();
        else if (kind == "outputEnded")
            driver_.outputEnded(e["failure"].as<std::string>());
    }

    // The box's text from the page, `units` UTF-16 code units at `at` in the module's memory.
    void boxTaken(std::uintptr_t at, double units, double next, bool end) {
        const std::u16string_view text(reinterpret_cast<const char16_t*>(at),
                                       static_cast<std::size_t>(units));
        driver_.boxTaken(BoxText.bytesOf(text), static_cast<std::size_t>(next), end);
    }

    // Where the worker puts the next `size` bytes of the listing, in the module's memory.
    std::uintptr_t room(double size) {
        room_.resize(static_cast<std::size_t>(size));
        return reinterpret_cast<std::uintptr_t>(room_.data());
    }
    void listingPiece(double size, double listingSize, bool failed) {
        driver_.listingPiece(std::string(room_.data(), static_cast<std::size_t>(size)),
                             static_cast<std::uint64_t>(listingSize), failed);
        std::string().swap(room_);
    }

private:
    static Form1Settings settings() {
        Form1Settings s;
        s.clock = [] { return static_cast<std::int64_t>(emscripten_get_now()); };
        return s;
    }

    PageView view_;
    Form1Driver driver_;
    std::string room_;
};

// Where the rows' controls stand at their captions' widths, `needs` ([width, height] in CSS
// pixels for each control, in the form's order), and the form's smallest width: as the desktop
// windows lay themselves out.
val arrangement(const val& needs) {
    std::array<form1::Size, form1::AllControls.size()> sizes{};
    for (std::size_t i = 0; i < sizes.size(); ++i)
        sizes[i] = {needs[i][0].as<int>(), needs[i][1].as<int>()};
    constexpr int TwipsPerPixel = form1::TwipsPerInch / 96;
    const form1::Arrangement arranged =
        form1::arrange({0, 0}, sizes, [](int twips) { return twips / TwipsPerPixel; });
    val lefts = val::array();
    for (const form1::Twips& at : arranged.at)
        lefts.call<void>("push", at.left);
    val o = val::object();
    o.set("lefts", lefts);
    o.set("smallest", arranged.smallest.width);
    return o;
}

// The rule for editing the box, for the page's editor, which runs it where the user types.
form1::BoxEdit editOf(const std::string& kind) {
    return kind == "Type"        ? form1::BoxEdit::Type
           : kind == "Paste"     ? form1::BoxEdit::Paste
           : kind == "Backspace" ? form1::BoxEdit::Backspace
           : kind == "Delete"    ? form1::BoxEdit::Delete
                                 : form1::BoxEdit::Enter;
}
form1::BoxPlace placeOf(double line, double column) {
    return {static_cast<std::size_t>(line), static_cast<std::size_t>(column)};
}

double boxLinesTouched(double startLine, double startColumn, double endLine, double endColumn,
                       const std::string& kind, const std::u16string& text) {
    return static_cast<double>(form1::boxLinesTouched(
        placeOf(startLine, startColumn), placeOf(endLine, endColumn), editOf(kind), text));
}

val boxTypedOver(const val& lines, double startLine, double startColumn, double endLine,
                 double endColumn, const std::string& kind, const std::u16string& text) {
    std::vector<std::u16string> given;
    const auto count = lines["length"].as<unsigned>();
    for (unsigned i = 0; i < count; ++i)
        given.push_back(lines[i].as<std::u16string>());
    const form1::BoxChange change = form1::typedOver(
        given, placeOf(startLine, startColumn), placeOf(endLine, endColumn), editOf(kind), text);
    val o = val::object();
    o.set("changes", change.changes());
    o.set("fromLine", static_cast<double>(change.from.line));
    o.set("fromColumn", static_cast<double>(change.from.column));
    o.set("toLine", static_cast<double>(change.to.line));
    o.set("toColumn", static_cast<double>(change.to.column));
    o.set("text", change.text);
    o.set("caretLine", static_cast<double>(change.caret.line));
    o.set("caretColumn", static_cast<double>(change.caret.column));
    return o;
}

std::u16string boxPasted(const std::u16string& text, const std::u16string& line, double column) {
    return form1::pastedText(text, line, static_cast<std::size_t>(column));
}

// The words the page shows of its own.
val words() {
    val w = val::object();
    w.set("saveFilter", std::string(SaveFilter.substr(0, SaveFilter.find('|'))));
    w.set("outputSuffix", "." + std::string(OutputSuffix));
    w.set("ok", std::string(OkAnswer));
    w.set("cancel", std::string(CancelAnswer));
    return w;
}

} // namespace
} // namespace sec2qlm::web

EMSCRIPTEN_BINDINGS(sec2qlm_core) {
    using namespace sec2qlm::web;
    emscripten::class_<PageWindow>("PageWindow")
        .constructor<>()
        .function("take", &PageWindow::take)
        .function("taken", &PageWindow::taken)
        .function("busy", &PageWindow::busy)
        .function("showProgressAfter", &PageWindow::showProgressAfter)
        .function("caretStatus", &PageWindow::caretStatus)
        .function("handle", &PageWindow::handle)
        .function("boxTaken", &PageWindow::boxTaken)
        .function("room", &PageWindow::room)
        .function("listingPiece", &PageWindow::listingPiece);
    emscripten::function("words", &words);
    emscripten::function("arrangement", &arrangement);
    emscripten::function("boxLinesTouched", &boxLinesTouched);
    emscripten::function("boxTypedOver", &boxTypedOver);
    emscripten::function("boxPasted", &boxPasted);
}
