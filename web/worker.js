// The page's worker: the core, compiled to WebAssembly, runs the window's driver here (the same
// as the desktop windows'), away from the page, so that the page keeps answering however long
// a listing takes. The page hands in its events; the driver answers with primitives, which the
// worker carries out where they are its own (waking the driver, reading the listing, taking
// the box's text and the output out of the module's memory) and hands the rest to the page.
//
//   primitives   taken from the driver after every event, and carried out or handed on
//   reading      a piece of the listing, read here or, where only the page may, by the page
//   events       what the page sends, and its questions of the core: the caret's words and
//                the form's arrangement
"use strict";

let core = null;
let window1 = null; // the driver and its view
let offered = null; // the File given with the last event that named one
let listing = null; // the File the driver reads: offered, once it began a reading
let readByPage = false; // this browser lets only the page read a listing (see readPiece)
let pieceWanted = null; // the piece asked of the page: the promise's resolve and reject
let wakeTimer = null;
let wasBusy = false; // what the page was told last of whether the driver is busy

const ready = createCore().then((module) => {
    core = module;
    window1 = new core.PageWindow();
    postMessage({ words: core.words() });
    flush();
});

// ---- Primitives

function text(at, units) {
    return new TextDecoder("utf-16le").decode(new Uint16Array(core.HEAPU16.buffer, at, units));
}

// Takes what the driver asked for until it asks nothing more. What points into the module's
// memory is read before the driver runs again; the reading of the listing, which hands the
// driver its next piece, comes after.
function flush() {
    for (;;) {
        const primitives = window1.take();
        if (primitives.length === 0)
            break;
        const forPage = [];
        const reads = [];
        for (const p of primitives) {
            if (p.kind === "wakeAfter") {
                clearTimeout(wakeTimer);
                wakeTimer = setTimeout(() => handle({ kind: "wake" }), p.ms);
            } else if (p.kind === "readListing") {
                reads.push(p);
            } else if (p.kind === "appendToBox") {
                forPage.push({ kind: p.kind, text: text(p.at, p.units) });
            } else if (p.kind === "writeOutput") {
                // A Blob's bytes the browser keeps apart from the tab, however large the output.
                forPage.push({ kind: p.kind, piece: new Blob([core.HEAPU8.subarray(p.at, p.at + p.size)]) });
            } else {
                forPage.push(p);
            }
        }
        window1.taken();
        if (forPage.length > 0) {
            wasBusy = window1.busy();
            postMessage({ primitives: forPage, busy: wasBusy });
        }
        for (const p of reads)
            readListing(p);
    }
    if (window1.busy() !== wasBusy) {
        wasBusy = window1.busy();
        postMessage({ busy: wasBusy });
    }
}

function handle(event) {
    window1.handle(event);
    flush();
}

// ---- Reading

// The listing's bytes from `from` up to `to`. Some browsers (WebKit, in a page opened from a
// file) refuse a worker every read of a File, even of one the page made, while the page itself
// may read it: once refused, the worker asks the page for each piece.
function readPiece(from, to) {
    if (!readByPage) {
        try {
            return new Uint8Array(new FileReaderSync().readAsArrayBuffer(listing.slice(from, to)));
        } catch (error) {
            if (!error || error.name !== "NotReadableError")
                throw error;
            readByPage = true;
        }
    }
    const given = new Promise((resolve, reject) => { pieceWanted = { resolve, reject }; });
    postMessage({ wantPiece: { file: listing, from, to } });
    return given.then((bytes) => new Uint8Array(bytes));
}

async function readListing({ from, size, again }) {
    if (!again)
        listing = offered;
    let bytes = new Uint8Array(0);
    let failed = !listing; // nothing named to read
    try {
        if (listing)
            bytes = await readPiece(from, from + size);
    } catch (error) {
        failed = true;
    }
    core.HEAPU8.set(bytes, window1.room(bytes.length));
    window1.listingPiece(bytes.length, listing ? listing.size : 0, failed);
    flush();
}

// ---- Events

// The box's text, as the page gives it, into the module's memory for the driver.
function boxTaken({ text, next, end }) {
    const at = core._malloc(Math.max(2 * text.length, 2));
    const units = new Uint16Array(core.HEAPU16.buffer, at, text.length);
    for (let i = 0; i < text.length; ++i)
        units[i] = text.charCodeAt(i);
    window1.boxTaken(at, text.length, next, end);
    core._free(at);
    flush();
}

onmessage = async (message) => {
    const data = message.data;
    if (data.givenPiece !== undefined || data.pieceFailed) { // answered at once, ahead of all
        const wanted = pieceWanted;
        pieceWanted = null;
        if (data.pieceFailed)
            wanted.reject(new Error(data.pieceFailed));
        else
            wanted.resolve(data.givenPiece);
        return;
    }
    await ready;
    if (data.query) { // answered at once: the page waits for nothing of the driver's
        const answer = data.query === "caret" ? window1.caretStatus(data.line, data.text, data.column, data.overtype)
                                              : core.arrangement(data.needs);
        postMessage({ answered: data.id, answer });
        return;
    }
    const { id, event, file } = data;
    if (file)
        offered = file;
    if (event.kind === "boxTaken")
        boxTaken(event);
    else if (event.kind === "progressDelay")
        window1.showProgressAfter(event.ms);
    else
        handle(event);
    postMessage({ settled: id, busy: window1.busy() });
};
