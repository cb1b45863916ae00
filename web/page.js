// The window as a page: the same form, drawn from the description the desktop windows are
// drawn from, over the same driver, which runs with the core in a worker. The page hands each
// command and answer to it, and performs the primitives it asks for: it draws, it decides
// nothing.
//
//   Core          the worker: events to it, primitives from it
//   Dialogs       questions and messages
//   FileDialogs   choosing a listing, and where a document goes (a picked file, a download)
//   Form1         the form's controls, and the performing of the decisions' requests
"use strict";

const form = JSON.parse(document.getElementById("form-description").textContent);
const TwipsPerPixel = form.twipsPerInch / 96;

// The core's rule for editing the box, run where the user types: an instance of the core of
// its own, made from the same source as the worker's. Its functions are there once it is.
const rules = {};
const rulesReady = new Function(`${document.getElementById("core-source").textContent}
return createCore;`)()().then((module) => Object.assign(rules, {
    typedOver: module.boxTypedOver, linesTouched: module.boxLinesTouched, pasted: module.boxPasted,
}));

// Lets the browser do what waits (a key, a paint) before going on.
const taskChannel = new MessageChannel();
const nextTask = () => new Promise((resolve) => {
    taskChannel.port1.onmessage = () => resolve();
    taskChannel.port2.postMessage(null);
});

// The worker: the page's events go to it, the driver's primitives come from it.
class Core {
    constructor(onPrimitives, onWords) {
        const source = document.getElementById("core-source").textContent + "\n" +
            document.getElementById("worker-source").textContent;
        this.url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
        this.worker = new Worker(this.url);
        this.nextId = 1;
        this.inFlight = new Set(); // events sent that the worker has not answered yet
        this.queries = new Map(); // questions of the core, by id, and the promises' resolves
        this.driverBusy = true; // the driver has something under way, a question included
        this.worker.onmessage = (message) => {
            const answer = message.data;
            if (answer.wantPiece) {
                this.givePiece(answer.wantPiece);
                return;
            }
            if (answer.answered !== undefined) {
                this.queries.get(answer.answered)(answer.answer);
                this.queries.delete(answer.answered);
                return;
            }
            if (answer.words)
                onWords(answer.words);
            if (answer.busy !== undefined)
                this.driverBusy = answer.busy;
            if (answer.settled !== undefined)
                this.inFlight.delete(answer.settled);
            if (answer.primitives)
                onPrimitives(answer.primitives);
        };
    }

    // Hands an event to the driver, with the File it names, if any.
    send(event, file = null) {
        const id = this.nextId++;
        this.inFlight.add(id);
        this.worker.postMessage({ id, event, file });
    }

    // Asks the core what it knows apart from the driver: the answer.
    query(query, details) {
        const id = this.nextId++;
        return new Promise((resolve) => {
            this.queries.set(id, resolve);
            this.worker.postMessage(Object.assign({ id, query }, details));
        });
    }

    // Whether anything sent is still under way.
    get handling() {
        return this.inFlight.size + (this.driverBusy ? 1 : 0);
    }

    // Reads a piece of the listing for a worker that this browser does not let read it.
    async givePiece({ file, from, to }) {
        try {
            const bytes = await file.slice(from, to).arrayBuffer();
            this.worker.postMessage({ givenPiece: bytes }, [bytes]);
        } catch (error) {
            this.worker.postMessage({ pieceFailed: String((error && error.message) || error) });
        }
    }
}

// The page's questions and messages, in one dialog: what a message box is in the windows.
class Dialogs {
    constructor() {
        this.dialog = document.getElementById("question");
        this.text = document.getElementById("question-text");
        this.buttons = document.getElementById("question-buttons");
    }

    // The index of the answer chosen; `closing` when the dialog is closed (Escape).
    show(text, answers, byDefault, closing, role) {
        this.dialog.setAttribute("role", role);
        this.text.textContent = text;
        this.buttons.replaceChildren();
        return new Promise((resolve) => {
            const buttons = answers.map((answer, index) => {
                const button = document.createElement("button");
                button.type = "button";
                button.textContent = answer;
                button.addEventListener("click", () => {
                    this.dialog.close();
                    resolve(index);
                });
                this.buttons.append(button);
                return button;
            });
            this.dialog.oncancel = (event) => {
                event.preventDefault();
                this.dialog.close();
                resolve(closing);
            };
            this.dialog.showModal();
            buttons[byDefault].focus();
        });
    }

    async tell(message, failure) {
        await this.show(message, [this.words.ok], 0, 0, failure ? "alertdialog" : "dialog");
    }

    // The index of the answer chosen. Enter gives the default; Escape the last answer.
    ask(question, answers, byDefault) {
        return this.show(question, answers, byDefault, answers.length - 1, "alertdialog");
    }
}

// Choosing a listing and saving the document, as this browser allows.
class FileDialogs {
    constructor(picker) {
        this.picker = picker;
        this.given = null; // a file given to the input since Load was pressed
    }

    // The chosen File, or nothing when the chooser is cancelled. Some browsers cancel a
    // chooser they never showed (a headless one, before a file is given to the input): a file
    // chosen after that goes to `late`, as a listing named, which is never loaded over a
    // conversion shown.
    //
    // The input is emptied when Load is pressed (expect()), not when the driver asks: a file
    // given to it in between (as a test gives one) answers the question then.
    askOpenFile(late) {
        if (this.given) {
            const file = this.given;
            this.given = null;
            return Promise.resolve(file);
        }
        return new Promise((resolve) => {
            let answered = false;
            this.picker.onchange = () => {
                const file = this.picker.files[0];
                if (!file)
                    return;
                if (answered)
                    late(file);
                else
                    resolve(file);
                answered = true;
            };
            this.picker.oncancel = () => {
                if (!answered)
                    resolve(null);
                answered = true;
            };
            this.picker.click();
        });
    }

    // Load was pressed: the input is emptied, so that the same file chosen again is a change,
    // and a file given from now on is kept for the question to come.
    expect() {
        this.picker.value = "";
        this.given = null;
        this.picker.oncancel = null;
        this.picker.onchange = () => {
            this.given = this.picker.files[0] || null;
        };
    }

    // Where a document is to go, under a name the user chooses, `proposal` suggested; nothing
    // when the user cancelled. Without a save picker, the browser downloads it under the
    // proposal, where it keeps downloads.
    async askSaveTarget(proposal) {
        if (!window.showSaveFilePicker)
            return new Download(proposal);
        let handle;
        try {
            handle = await window.showSaveFilePicker({
                suggestedName: proposal,
                types: [{ description: this.words.saveFilter,
                          accept: { "application/octet-stream": [this.words.outputSuffix] } }],
            });
        } catch (error) {
            if (error.name === "AbortError")
                return null;
            throw error;
        }
        return new PickedFile(handle);
    }
}

// A file the user picked. The browser changes the file itself only when its writing is
// closed: an abort leaves it as it was. The worker writes into it too, given its handle.
class PickedFile {
    constructor(handle) {
        this.name = handle.name;
        this.handle = handle;
        this.out = null;
    }

    async write(piece) {
        this.out = this.out || await this.handle.createWritable();
        await this.out.write(piece);
    }

    async close() {
        this.out = this.out || await this.handle.createWritable();
        await this.out.close();
    }

    async abort() {
        if (this.out)
            await this.out.abort().catch(() => {});
    }
}

// A download under the proposed name, which the browser starts once the whole document is
// there. Its pieces come as Blobs, whose bytes the browser keeps apart from the tab.
class Download {
    constructor(name) {
        this.name = name;
        this.pieces = [];
    }

    async write(piece) {
        this.pieces.push(piece);
    }

    async close() {
        const link = document.createElement("a");
        const blob = new Blob(this.pieces, { type: "application/octet-stream" });
        this.pieces = [];
        link.href = URL.createObjectURL(blob);
        link.download = this.name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }

    async abort() {
        this.pieces = [];
    }
}

// Where a save cannot go: the browser could not give a file. Writing it fails in the browser's
// words, as writing a file that could not be opened would.
class FailedTarget {
    constructor(name, failure) {
        this.name = name;
        this.failure = failure;
    }

    async write() {}

    async close() {
        throw new Error(this.failure);
    }

    async abort() {}
}

class Form1 {
    // Builds the controls from the form's description, in the order Tab visits them.
    constructor(root) {
        this.root = root;
        this.dialogs = new Dialogs();
        this.files = new FileDialogs(document.getElementById("listing-picker"));
        this.busy = false; // the driver is at work: reading, writing, or the box
        this.shown = null; // the controls the driver asked for last
        this.statusText = ""; // what the status line says while the box has no caret
        this.target = null; // where the document is to be saved
        this.outputFailure = ""; // why the output could not be written, in the browser's words
        this.performing = Promise.resolve(); // the primitives, performed in the order they came
        this.core = new Core((primitives) => this.perform(primitives), (words) => {
            this.words = words;
            this.files.words = words;
            this.dialogs.words = words;
            document.getElementById("progress-cancel").textContent = words.cancel;
        });
        this.controls = {};
        this.smallest = 0; // the form's smallest width at its captions' widths
        this.shortcuts = {}; // the button that Ctrl and each letter press
        for (const control of form.controls)
            this.controls[control.name] = this.makeControl(control);
        for (const name of form.tabOrder)
            root.append(this.controls[name]);
        for (const control of form.controls)
            if (!form.tabOrder.includes(control.name))
                root.append(this.controls[control.name]);
        // The rows follow their captions as the fonts settle, and the form its window.
        const arranging = new ResizeObserver(() => this.arrangeRows());
        arranging.observe(document.documentElement);
        for (const name of ["Command1", "Command2", "Command3", "Label1", "Label2"])
            arranging.observe(this.controls[name]);

        this.controls.Command1.addEventListener("click", () => this.Command1_Click());
        this.controls.Command2.addEventListener("click", () => this.Command2_Click());
        this.controls.Command3.addEventListener("click", () => this.Command3_Click());
        // While the box has the focus the status line gives the caret's line and column, as the
        // column ruler counts them, and whether typing replaces.
        this.rulesReady = false;
        rulesReady.then(() => {
            this.rulesReady = true;
            if (this.shown)
                this.showControls(this.shown);
        });
        this.controls.Label2.addEventListener("click", (event) => {
            event.preventDefault();
            document.getElementById("help").showModal();
        });
        document.addEventListener("keydown", (event) => this.shortcut(event));
        document.addEventListener("dragover", (event) => event.preventDefault());
        document.addEventListener("drop", (event) => {
            event.preventDefault();
            const file = event.dataTransfer.files[0];
            if (file)
                this.send({ kind: "dropped", name: file.name }, file);
        });
        // Leaving with a conversion not saved, or while work runs, is asked about.
        window.addEventListener("beforeunload", (event) => {
            if (this.busy || (this.shown && this.shown.unsavedWork)) {
                event.preventDefault();
                event.returnValue = "";
            }
        });
        // An installed page is offered the listings the system opens with it.
        if ("launchQueue" in window)
            window.launchQueue.setConsumer(async (launch) => {
                if (launch.files.length > 0) {
                    const file = await launch.files[0].getFile();
                    this.send({ kind: "dropped", name: file.name }, file);
                }
            });
        document.getElementById("progress-cancel").onclick = () => this.send({ kind: "cancel" });
        document.getElementById("progress").oncancel = (event) => {
            event.preventDefault();
            this.send({ kind: "cancel" });
        };
    }

    // Whether an event sent is still under way.
    get handling() {
        return this.core.handling;
    }

    // How long work runs before its progress shows.
    set progressDelayMs(milliseconds) {
        this.send({ kind: "progressDelay", ms: milliseconds });
    }

    makeControl(control) {
        let element;
        switch (control.kind) {
        case "button":
            element = document.createElement("button");
            element.type = "button";
            element.textContent = control.caption;
            if (control.shortcut) {
                element.setAttribute("aria-keyshortcuts", `Control+${control.shortcut}`);
                element.title = `Ctrl+${control.shortcut}`;
                this.shortcuts[control.shortcut] = element;
            }
            element.accessKey = control.caption[0].toLowerCase();
            break;
        case "textbox":
            element = document.createElement("div");
            if (control.name === "Text2") {
                // The desktop windows' fixed-pitch faces, the generic one last. Tab moves the
                // focus on: no tab breaks the fixed columns.
                this.box = BoxEditor.createBox({
                    parent: element, rules,
                    words: { boxName: control.spokenAs, boxKeys: form.boxKeys,
                             findTitle: form.findTitle, goToLineTitle: form.goToLineTitle },
                    fontFamily: [...form.boxFontFaces.map((face) => `"${face}"`), "monospace"]
                        .join(", "),
                    // In the browser's default font's measure (12 points), to grow with it.
                    fontSize: `${form.boxFontPoints / 12}rem`,
                    onCaret: () => this.showCaret(),
                });
            }
            break;
        case "picture":
            element = document.createElement("img");
            element.src = document.getElementById("picture").src;
            element.alt = control.spokenAs;
            break;
        case "link":
            element = document.createElement("a");
            element.href = "#help";
            element.textContent = control.caption;
            break;
        case "label":
            element = document.createElement("span");
            // The version, or the status line (set by the program, and named where it says
            // nothing).
            element.textContent = control.caption;
            break;
        }
        element.id = control.name;
        element.classList.add(control.kind);
        const [left, top, width, height] = control.area.map((t) => t / TwipsPerPixel);
        const right = form.clientWidth / TwipsPerPixel - left - width;
        const bottom = form.clientHeight / TwipsPerPixel - top - height;
        const place = { nothing: { left, top, width, height },
                        grows: { left, top, right, bottom },
                        down: { left, bottom, width, height },
                        downRight: { right, bottom, width, height },
                        downWider: { left, bottom, right, height } }[control.follows];
        // Buttons and labels grow to their captions at a larger font; a label grows upwards
        // from the form's bottom edge, into the room above it.
        const grows = (edge) => (edge === "width" && control.kind !== "textbox" &&
                                 control.kind !== "picture") ||
                                (edge === "height" && ["label", "link"].includes(control.kind));
        for (const [edge, px] of Object.entries(place))
            element.style[grows(edge) ? `min${edge[0].toUpperCase()}${edge.slice(1)}` : edge] =
                `${px}px`;
        // A picture keeps its own size between its edges unless told its width and height:
        // it grows with the window as the box does, the image centred in it.
        if (control.kind === "picture" && control.follows === "grows") {
            element.style.width = `calc(100% - ${left + right}px)`;
            element.style.height = `calc(100% - ${top + bottom}px)`;
        }
        return element;
    }

    // A button or label grown to its caption moves the ones after it along its row, the gaps
    // kept, and the form's smallest width grows with them, as in the desktop windows. A window
    // narrower than that (a phone's) gets the form in a column instead: the box, then the
    // buttons and labels wrapped below it, so that nothing stands off-screen.
    async arrangeRows() {
        const narrow = this.root.classList.contains("narrow");
        if (!narrow)
            this.smallest = await this.placeRows();
        const fits = document.documentElement.clientWidth >= this.smallest;
        if (fits === narrow) {
            this.root.classList.toggle("narrow", !fits);
            if (fits)
                this.smallest = await this.placeRows();
        }
    }

    // Places the rows as the core arranges them for the captions' widths: the form's smallest
    // width. The status line stretches with the form: it needs its described width.
    async placeRows() {
        const needs = form.controls.map((c) =>
            ["button", "label", "link"].includes(c.kind) && c.name !== "Label3"
                ? [this.controls[c.name].offsetWidth, this.controls[c.name].offsetHeight]
                : [0, 0]);
        const { lefts, smallest } = await this.core.query("arrange", { needs });
        for (const name of ["Command1", "Command2", "Command3", "Label1", "Label3"])
            this.controls[name].style.left =
                `${lefts[form.controls.findIndex((c) => c.name === name)]}px`;
        this.root.style.minWidth = `${smallest}px`;
        this.root.style.minHeight = `${form.clientHeight / TwipsPerPixel}px`;
        return smallest;
    }

    shortcut(event) {
        if (!event.ctrlKey || event.altKey || event.metaKey || this.dialogIsOpen())
            return;
        // On a keyboard whose letters are not Latin (a Cyrillic one: key "ы", code "KeyS"), the
        // key's place says which letter it would be.
        const letter = /^[a-z]$/i.test(event.key) ? event.key.toUpperCase()
            : /^Key[A-Z]$/.test(event.code) ? event.code.slice(3) : "";
        const button = this.shortcuts[letter];
        if (button) {
            event.preventDefault();
            if (!button.disabled)
                button.click();
        }
    }

    dialogIsOpen() {
        return document.querySelector("dialog[open]") !== null;
    }

    Command1_Click() {
        this.files.expect();
        this.send({ kind: "load" });
    }

    Command2_Click() {
        this.send({ kind: "save" });
    }

    // Ending the program means, in a page, putting the conversion away.
    Command3_Click() {
        this.send({ kind: "quit" });
    }

    // Hands an event to the driver, with the File it names.
    send(event, file = null) {
        this.core.send(event, file);
    }

    // Performs the driver's primitives, each batch after the one before. One that fails is
    // reported, and the next are performed all the same: the page never stops answering.
    perform(primitives) {
        this.performing = this.performing.then(async () => {
            for (const primitive of primitives) {
                try {
                    await this[primitive.kind](primitive);
                } catch (error) {
                    console.error(`sec2qlm: ${primitive.kind}:`, error);
                }
            }
            this.root.setAttribute("aria-busy", "false");
        });
    }

    // ---- The primitives. A question's answer is sent when the user gives it.

    askOpenFile() {
        this.files.askOpenFile((late) => this.send({ kind: "named", name: late.name }, late))
            .then((file) => this.send({ kind: "chosen", name: file ? file.name : null }, file));
    }

    askSaveFile({ proposal }) {
        this.askSaveTarget(proposal).then((target) => {
            this.target = target;
            this.send({ kind: "chosen", name: target ? target.name : null });
        });
    }

    tell({ message, failure }) {
        this.announce(message);
        this.dialogs.tell(message, failure).then(() => {
            this.keepFocus();
            this.send({ kind: "told" });
        });
    }

    ask({ question, answers, byDefault }) {
        this.dialogs.ask(question, answers, byDefault).then((index) => {
            this.keepFocus();
            this.send({ kind: "answered", index });
        });
    }

    // A dialog closed gives the focus back to where the work is, as the windows do, not to the
    // page itself: the box, or Load.
    keepFocus() {
        if (document.activeElement && document.activeElement !== document.body)
            return;
        const shown = this.shown || {};
        this.focusOnBox({ box: shown.boxShown && shown.focusInBox });
    }

    clearBox() {
        this.box.clear();
    }

    // Each piece in a task of its own, so that the page answers between pieces.
    async appendToBox({ text }) {
        this.box.append(text);
        await nextTask();
    }

    boxFilled() {
        this.box.filled();
    }

    // A character outside the Basic Multilingual Plane stays whole, in the next piece.
    takeFromBox({ from, units }) {
        const length = this.box.length;
        let next = Math.min(length, from + units);
        const last = this.box.slice(next - 1, next).charCodeAt(0);
        if (next < length && next - 1 > from && last >= 0xD800 && last <= 0xDBFF)
            --next;
        this.send({ kind: "boxTaken", text: this.box.slice(from, next), next,
                    end: next >= length });
    }

    showControls(shown) {
        this.shown = shown;
        const box = this.controls.Text2;
        this.controls.Picture1.hidden = !shown.pictureShown;
        box.hidden = !shown.boxShown;
        this.box.setEditable(shown.boxEditable && this.rulesReady);
        this.controls.Text1.hidden = true;
        this.controls.Command1.disabled = !shown.loadEnabled;
        this.controls.Command2.disabled = !shown.saveEnabled;
    }

    focusOnBox({ box }) {
        if (box)
            this.box.focus();
        else
            this.controls.Command1.focus();
    }

    showTitle({ title }) {
        document.title = title;
        this.announce(title);
    }

    showStatus({ text, detail }) {
        this.statusText = text;
        // All it stands for, every line named: a tooltip, and a description a screen reader
        // reads.
        const status = this.controls.Label3;
        if (detail)
            status.title = detail;
        else
            status.removeAttribute("title");
        status.setAttribute("aria-description", detail || "");
        if (!this.box.hasFocus)
            this.showStatusLine(text);
        else
            this.showCaret();
    }

    showBusy({ busy }) {
        this.busy = busy;
        document.body.style.cursor = busy ? "progress" : "";
    }

    showProgress({ caption }) {
        document.getElementById("progress-caption").textContent = caption;
        const bar = document.getElementById("progress-bar");
        bar.removeAttribute("value"); // moving, until the driver says how far
        document.getElementById("progress").showModal();
    }

    showProgressDone({ permille }) {
        const bar = document.getElementById("progress-bar");
        if (permille >= 0) {
            bar.max = 1000;
            bar.value = permille;
        }
    }

    hideProgress() {
        const progress = document.getElementById("progress");
        if (progress.open)
            progress.close();
        this.keepFocus();
    }

    closeNow() {} // a page cannot end the program: the conversion is put away, as new

    // The output's pieces go where the user chose, a file or a download; the first failure
    // stops the writing, and is said when the output ends.
    async writeOutput({ piece }) {
        if (this.outputFailure)
            return;
        try {
            await this.target.write(piece);
        } catch (error) {
            this.outputFailure = String((error && error.message) || error);
        }
    }

    async endOutput({ whole }) {
        let failure = this.outputFailure;
        this.outputFailure = "";
        if (whole && !failure) {
            try {
                await this.target.close();
            } catch (error) {
                failure = String((error && error.message) || error);
            }
        }
        if (!whole || failure)
            await this.target.abort();
        this.send({ kind: "outputEnded", failure });
    }

    // ---- Drawing

    // The caret's line and column, as the column ruler counts them, in the core's words; what
    // the program has to say while the box has no caret.
    async showCaret() {
        if (!this.box.hasFocus) {
            this.showStatusLine(this.statusText);
            return;
        }
        const { line, text, column } = this.box.caret();
        const said = await this.core.query("caret",
                                           { line, text, column, overtype: this.box.overtype });
        if (this.box.hasFocus)
            this.showStatusLine(said);
    }

    showStatusLine(text) {
        const status = this.controls.Label3;
        if (status.textContent !== text)
            status.textContent = text;
    }

    announce(text) {
        const status = document.getElementById("status");
        status.textContent = text;
    }

    // Where the user wants a document saved; nothing when cancelled. A picker that fails gives
    // a target that fails to be written, which the driver says as it says any failed save.
    async askSaveTarget(proposal) {
        try {
            return await this.files.askSaveTarget(proposal);
        } catch (error) {
            return new FailedTarget(proposal, String((error && error.message) || error));
        }
    }
}

window.sec2qlm = new Form1(document.getElementById("Form1"));

// Once visited from a server, the page works without one.
if ("serviceWorker" in navigator && location.protocol.startsWith("http"))
    navigator.serviceWorker.register("service-worker.js");
