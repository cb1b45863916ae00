// The window as a page: the same form, drawn from the description the desktop windows are
// drawn from, over the same decisions, which run with the core in a worker. The page hands
// each command and answer to them, and performs what they ask: it draws, it decides nothing.
//
//   Core          the worker, and the requests that wait for its answers
//   Dialogs       questions and messages
//   FileDialogs   choosing a listing, and where a document goes (a picked file, a download)
//   Form1         the form's controls, and the performing of the decisions' requests
"use strict";

const form = JSON.parse(document.getElementById("form-description").textContent);
const TwipsPerPixel = form.twipsPerInch / 96;

// The worker, and the requests that wait for its answers.
class Core {
    constructor() {
        const source = document.getElementById("worker-source").textContent;
        this.url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
        this.worker = new Worker(this.url);
        this.waiting = new Map();
        this.nextId = 1;
        this.onProgress = null;
        this.onPiece = null; // given the pieces of a document being saved
        this.listing = null; // the File the worker reads, for a browser that lets only the page
        this.worker.onmessage = (event) => {
            const answer = event.data;
            if (answer.wantPiece) {
                this.givePiece(answer.wantPiece);
                return;
            }
            if (answer.piece) {
                if (this.onPiece)
                    this.onPiece(answer.piece);
                return;
            }
            if (answer.progress !== undefined) {
                if (this.onProgress)
                    this.onProgress(answer.progress);
                return;
            }
            const waiter = this.waiting.get(answer.id);
            this.waiting.delete(answer.id);
            if (answer.error)
                waiter.reject(new Error(answer.error));
            else
                waiter.resolve(answer);
        };
    }

    ask(kind, details = {}) {
        const id = this.nextId++;
        return new Promise((resolve, reject) => {
            // Posted first: details that cannot be posted leave no request waiting.
            this.worker.postMessage(Object.assign({ id, kind }, details));
            this.waiting.set(id, { resolve, reject });
        });
    }

    // Reads a piece of the listing for a worker that this browser does not let read it.
    async givePiece({ from, to }) {
        try {
            const bytes = await this.listing.slice(from, to).arrayBuffer();
            this.worker.postMessage({ givenPiece: bytes }, [bytes]);
        } catch (error) {
            this.worker.postMessage({ pieceFailed: String((error && error.message) || error) });
        }
    }

    // Asks the work under way to stop; its request is answered with what came of it.
    stop() {
        this.worker.postMessage({ stop: true });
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
        await this.show(message, ["OK"], 0, 0, failure ? "alertdialog" : "dialog");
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
    }

    // The chosen File. A cancelled chooser leaves the promise waiting, which is what the
    // user asked for: nothing happens, and Load can be pressed again. (Its "cancel" event is
    // no sign: some browsers send it for a chooser they never showed, as a headless one does
    // before a file is given to the input.)
    askOpenFile() {
        return new Promise((resolve) => {
            this.picker.value = "";
            this.picker.onchange = () => {
                if (this.picker.files[0])
                    resolve(this.picker.files[0]);
            };
            this.picker.click();
        });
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
                          accept: { "application/octet-stream": [".QLM"] } }],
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

class Form1 {
    // Builds the controls from the form's description, in the order Tab visits them.
    constructor(root) {
        this.root = root;
        this.core = new Core();
        this.dialogs = new Dialogs();
        this.files = new FileDialogs(document.getElementById("listing-picker"));
        this.progressDelayMs = form.progressDelayMs;
        this.busy = false; // work runs in the background
        this.handling = 0; // commands whose requests are still being performed
        this.shown = null; // the controls the decisions asked for last
        this.statusText = ""; // what the status line says while the box has no caret
        this.listing = null; // the File named or dropped last
        this.target = null; // where the document is to be saved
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
        // column ruler counts them (a text area has no overtyping).
        const box = this.controls.Text2;
        const caret = () => this.showCaret();
        for (const type of ["focus", "keyup", "click", "select", "input"])
            box.addEventListener(type, caret);
        box.addEventListener("blur", () => this.showStatusLine(this.statusText));
        document.addEventListener("selectionchange", () => {
            if (document.activeElement === box)
                caret();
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
        window.addEventListener("beforeunload", (event) => {
            if (this.shown && this.shown.now.unsavedWork) {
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
        this.ready = this.core.ask("start").then(async ({ requests, words }) => {
            this.words = words;
            this.files.words = words;
            await this.perform(requests);
            root.setAttribute("aria-busy", "false");
        });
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
            element = document.createElement("textarea");
            element.spellcheck = false;
            element.wrap = "off";
            // Tab moves the focus on, as a text area does: no tab breaks the fixed columns.
            element.setAttribute("aria-label", control.spokenAs);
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
            // The version, or (set by the program, and named where it says nothing) the
            // status line.
            element.textContent = control.caption || (control.spokenAs ? "" : `sec2qlm ${form.version}`);
            if (control.spokenAs)
                element.setAttribute("aria-label", control.spokenAs);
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
        for (const [edge, px] of Object.entries(place))
            // Buttons and labels grow to their captions at a larger font.
            element.style[edge === "width" && control.kind !== "textbox" &&
                          control.kind !== "picture" ? "minWidth" : edge] = `${px}px`;
        return element;
    }

    // A button or label grown to its caption moves the ones after it along its row, the gaps
    // kept, and the form's smallest width grows with them, as in the desktop windows. A window
    // narrower than that (a phone's) gets the form in a column instead: the box, then the
    // buttons and labels wrapped below it, so that nothing stands off-screen.
    arrangeRows() {
        const narrow = this.root.classList.contains("narrow");
        if (!narrow)
            this.smallest = this.placeRows();
        const fits = document.documentElement.clientWidth >= this.smallest;
        if (fits === narrow) {
            this.root.classList.toggle("narrow", !fits);
            if (fits)
                this.smallest = this.placeRows();
        }
    }

    // Places the rows at their captions' widths: the form's smallest width.
    placeRows() {
        const px = (twips) => twips / TwipsPerPixel;
        const area = Object.fromEntries(form.controls.map((c) => [c.name, c.area.map(px)]));
        const right = ([left, , width]) => left + width;
        const width = px(form.clientWidth);
        const at = {}; // where each control of the rows now stands: left and width
        for (const row of [["Command1", "Command2", "Command3"], ["Label1", "Label3"]])
            row.forEach((name, i) => {
                const element = this.controls[name];
                let left = area[name][0];
                if (i > 0) {
                    const before = row[i - 1];
                    const gap = area[name][0] - right(area[before]);
                    left = Math.max(left, at[before].left + at[before].width + gap);
                }
                element.style.left = `${left}px`;
                // The status line stretches with the form: what it needs is its described width.
                at[name] = { left, width: name === "Label3" ? area[name][2] : element.offsetWidth };
            });
        const end = (name) => at[name].left + at[name].width;
        const gapAfterStatus = area.Label2[0] - right(area.Label3);
        const smallest = Math.ceil(Math.max(
            width, end("Command3") + width - right(area.Command3),
            end("Label3") + gapAfterStatus + this.controls.Label2.offsetWidth + width -
                right(area.Label2)));
        this.root.style.minWidth = `${smallest}px`;
        this.root.style.minHeight = `${px(form.clientHeight)}px`;
        return smallest;
    }

    shortcut(event) {
        if (!event.ctrlKey || event.altKey || event.metaKey || this.dialogIsOpen())
            return;
        const button = this.shortcuts[event.key.toUpperCase()];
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
        this.send({ kind: "load" });
    }

    Command2_Click() {
        this.send({ kind: "save" });
    }

    // Ending the program means, in a page, putting the conversion away.
    Command3_Click() {
        this.send({ kind: "quit" });
    }

    // Hands a command to the decisions, with the listing it names, and performs what follows.
    async send(event, file = null) {
        await this.ready;
        if (file)
            this.listing = this.core.listing = file;
        ++this.handling;
        try {
            await this.perform(await this.answer(event, file));
        } finally {
            --this.handling;
        }
    }

    // Hands an answer (or a command) to the decisions: what they ask next.
    async answer(event, file = null) {
        return (await this.core.ask("event", { event, file })).requests;
    }

    async perform(requests) {
        for (const request of requests) {
            const following = await this[request.kind](request);
            if (following)
                await this.perform(following);
        }
    }

    // ---- The requests

    // A chooser that is cancelled says nothing in every browser, so the page answers at once
    // that nothing is chosen yet: a listing chosen later comes as a listing named.
    askOpenFile() {
        this.files.askOpenFile().then((file) => this.send({ kind: "named", name: file.name }, file));
        return this.answer({ kind: "chosen", name: null });
    }

    async askSaveFile({ proposal }) {
        this.target = await this.askSaveTarget(proposal);
        return this.answer({ kind: "chosen", name: this.target ? this.target.name : null });
    }

    async tell({ message, failure }) {
        this.announce(message);
        await this.dialogs.tell(message, failure);
    }

    async ask({ question, answers, byDefault }) {
        const index = await this.dialogs.ask(question, answers, byDefault);
        return this.answer({ kind: "answered", index });
    }

    async readListing({ byFields, again, caption }) {
        const { requests } = await this.inBackground(
            caption, this.listing.size, () => this.core.ask("read", { byFields, again }));
        return requests;
    }

    async writeDocument() {
        const { bytes } = await this.core.ask("bytes", { text: this.controls.Text2.value });
        const target = this.target;
        let failure = "";
        try {
            await target.write(bytes);
            await target.close();
        } catch (error) {
            await target.abort();
            failure = error.message;
        }
        return (await this.core.ask("written", { failure })).requests;
    }

    async writeListing({ caption }) {
        let failure = "";
        try {
            await this.saveInBackground(caption, this.listing.size, this.target);
        } catch (error) {
            await this.target.abort();
            failure = error.message;
        }
        return (await this.core.ask("written", { failure })).requests;
    }

    async showDocument() {
        const { text } = await this.core.ask("document");
        this.controls.Text2.value = text;
        this.controls.Text2.setSelectionRange(0, 0);
    }

    clearDocument() {
        this.controls.Text2.value = "";
    }

    showControls(shown) {
        this.shown = shown;
        this.redrawControls();
        (shown.now.focusInBox ? this.controls.Text2 : this.controls.Command1).focus();
    }

    drawControls(shown) {
        const box = this.controls.Text2;
        this.controls.Picture1.hidden = !shown.pictureShown;
        box.hidden = !shown.boxShown;
        box.readOnly = !shown.boxEditable;
        this.controls.Text1.hidden = true;
        this.controls.Command1.disabled = !shown.loadEnabled;
        this.controls.Command2.disabled = !shown.saveEnabled;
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
        if (document.activeElement !== this.controls.Text2)
            this.showStatusLine(text);
        else
            this.showCaret();
    }

    quit() {} // the decisions have put the conversion away: the page is as new

    // ---- Drawing

    redrawControls() {
        if (this.shown)
            this.drawControls(this.busy ? this.shown.working : this.shown.now);
    }

    showCaret() {
        const box = this.controls.Text2;
        const before = box.value.slice(0, box.selectionEnd);
        const line = before.split("\n").length;
        const column = before.length - before.lastIndexOf("\n");
        const place = `${this.words.caretLine}${line}${this.words.caretColumn}${column}`;
        this.showStatusLine(this.statusText ? place + this.words.statusAfterCaret + this.statusText
                                            : place);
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

    // Runs a request to the core; past a moment, shows its progress with a Cancel that stops
    // it. The answer, which says what came of it.
    async inBackground(caption, total, request) {
        this.busy = true;
        this.redrawControls();
        document.body.style.cursor = "progress";
        const progress = document.getElementById("progress");
        const bar = document.getElementById("progress-bar");
        document.getElementById("progress-caption").textContent = caption;
        bar.max = Math.max(total, 1);
        bar.value = 0;
        this.core.onProgress = (done) => { bar.value = done; };
        const shown = setTimeout(() => progress.showModal(), this.progressDelayMs);
        const cancel = document.getElementById("progress-cancel");
        cancel.onclick = () => this.core.stop();
        progress.oncancel = (event) => {
            event.preventDefault();
            this.core.stop();
        };
        try {
            return await request();
        } finally {
            clearTimeout(shown);
            if (progress.open)
                progress.close();
            this.core.onProgress = null;
            document.body.style.cursor = "";
            this.busy = false;
            this.redrawControls();
        }
    }

    // Goes on with the reading of a conversion too large for the box into `target`, and ends
    // the target's writing when the whole conversion is there; a reading that came to nothing
    // (cancelled, or a listing that failed part-way) leaves it as it was. Throws when the
    // target cannot be written. The worker writes into a picked file itself, where the browser
    // lets it have the file; otherwise (a download, or a file only the page may write) the
    // pieces come here.
    async saveInBackground(caption, size, target) {
        const save = (details) => this.inBackground(
            caption, size, () => this.core.ask("save", details));
        if (target.handle) {
            let answer;
            try {
                answer = await save({ into: target.handle });
            } catch (error) {
                if (error.name !== "DataCloneError")
                    throw error;
                answer = { cannotOpen: true }; // the worker could not be given the file
            }
            if (answer.cannotWrite)
                throw new Error(answer.cannotWrite);
            if (!answer.cannotOpen)
                return;
        }
        let writing = Promise.resolve();
        this.core.onPiece = (piece) => {
            writing = writing.then(() => target.write(piece));
        };
        let answer;
        try {
            answer = await save({});
        } finally {
            this.core.onPiece = null;
        }
        if (!answer.whole) {
            writing.catch(() => {});
            await target.abort();
            return;
        }
        await writing;
        await target.close();
    }

    // Where the user wants a document saved; nothing when cancelled, or failed and said so.
    async askSaveTarget(proposal) {
        try {
            return await this.files.askSaveTarget(proposal);
        } catch (error) {
            const { message } = await this.core.ask("cannotWrite",
                                                    { name: proposal, failure: error.message });
            await this.tell({ message, failure: true });
            return null;
        }
    }
}

window.sec2qlm = new Form1(document.getElementById("Form1"));

// Once visited from a server, the page works without one.
if ("serviceWorker" in navigator && location.protocol.startsWith("http"))
    navigator.serviceWorker.register("service-worker.js");
