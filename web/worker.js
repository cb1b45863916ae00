// The page's worker: the core, compiled to WebAssembly, decides here what the window does (the
// same decisions as the desktop windows') and reads listings, away from the page, so that the
// page keeps answering however long a listing takes. The page hands in its events and
// performs the requests that come back; it asks by messages carrying an id, and the worker
// answers each with the same id, telling the progress of a reading as it goes.
//
//   reading     a listing read in pieces into the conversion (by the page, where only it may
//               read the file), which a Cancel stops
//   saving      a conversion too large for the box, written on as it is read
//   requests    what the page may ask of the worker
"use strict";

let core = null;
let session = null; // the decisions, and the conversion of the listing they read
let converting = null; // that conversion
let offered = null; // the File named or dropped last: the listing that the next reading opens
let listing = null; // the File being converted
let readTo = 0; // how far into the listing its reading has come
let stopping = false; // the page asked for the work under way to stop
let readByPage = false; // this browser lets only the page read a listing (see readPiece)
let pieceWanted = null; // the piece asked of the page: the promise's resolve and reject

const ready = createCore().then((module) => {
    core = module;
    session = new core.PageSession();
    converting = session.conversion();
});

// A moment for the page's messages (a Cancel) between two pieces of work.
function pause() {
    return new Promise((resolve) => setTimeout(resolve, 0));
}

// ---- Reading

// The listing's bytes from `from` up to `to`. Some browsers (WebKit, in a page opened from a
// file) refuse a worker every read of a File, even of one the page made, while the page itself
// may read it: once refused, the worker asks the page for each piece.
async function readPiece(reader, from, to) {
    if (!readByPage) {
        try {
            return new Uint8Array(reader.readAsArrayBuffer(listing.slice(from, to)));
        } catch (error) {
            if (!error || error.name !== "NotReadableError")
                throw error;
            readByPage = true;
        }
    }
    const given = new Promise((resolve, reject) => { pieceWanted = { resolve, reject }; });
    postMessage({ wantPiece: { from, to } });
    return new Uint8Array(await given);
}

// Reads the listing on from where its reading stands (see PageConversion), telling the page how
// far it has come, until it ends, gives up or is stopped. The browser is asked for a few MiB at
// a time: each read of a file costs a good deal apart from its bytes. When saving, `takeOn`
// takes what each piece gave before the next is fed.
async function readOn(takeOn = null) {
    const PieceBytes = 4 * 1024 * 1024;
    const reader = new FileReaderSync();
    while (readTo < listing.size) {
        await pause();
        if (stopping) {
            converting.stopped();
            return;
        }
        let piece;
        try {
            piece = await readPiece(reader, readTo, readTo + PieceBytes);
        } catch (error) {
            converting.failed();
            return;
        }
        if (piece.length === 0)
            break;
        core.HEAPU8.set(piece, converting.room(piece.length));
        readTo += piece.length;
        postMessage({ progress: readTo });
        const more = converting.feed(piece.length);
        if (takeOn)
            await takeOn();
        if (!more)
            break;
    }
    converting.finish();
}

// Reads the listing from its first byte for the box; the decisions say what follows.
async function read({ byFields, again }) {
    if (!again)
        listing = offered;
    stopping = false;
    converting.begin(byFields);
    readTo = 0;
    await readOn();
    return { requests: session.read() };
}

// ---- Saving

// Takes what the conversion has pending, as a view of the module's memory, which is good only
// until the conversion goes on.
function pending() {
    const at = converting.pendingAt();
    return core.HEAPU8.subarray(at, at + converting.pendingSize());
}

// Writes a document being saved into a file the user picked, piece by piece: one piece is
// written while the next is read and converted. The piece goes through a buffer of the worker's
// own, as the module's memory may move while it is written.
class FileWriting {
    constructor(out) {
        this.out = out;
        this.buffer = new Uint8Array(0);
        this.writing = Promise.resolve();
    }

    async takeOn() {
        await this.writing; // the buffer is free again
        const bytes = pending();
        if (bytes.length === 0)
            return;
        if (this.buffer.length < bytes.length)
            this.buffer = new Uint8Array(Math.ceil(bytes.length * 1.25));
        this.buffer.set(bytes);
        converting.taken();
        this.writing = this.out.write(this.buffer.subarray(0, bytes.length));
    }
}

// Sends a document being saved to the page as Blobs, for a file the page writes or a download,
// which can begin only once it is whole: the browser keeps a Blob's bytes apart from the tab.
async function sendOn() {
    const bytes = pending();
    if (bytes.length > 0)
        postMessage({ piece: new Blob([bytes]) });
    converting.taken();
}

// Goes on with a reading too large for the box, into the picked file `into` or, without one,
// to the page: whether the whole conversion is there (`whole`), or why the file could not be
// written (`cannotWrite`). A listing that fails part-way leaves the file as it was, as does a
// stop: the browser changes the file only when its writing is closed. A file the worker cannot
// open is left to the page (`cannotOpen`), before anything is read: a browser may let only the
// page write it.
async function save({ into }) {
    stopping = false;
    converting.goOnForSaving();
    if (!into) {
        await sendOn();
        await readOn(sendOn);
        await sendOn();
        return { whole: converting.whole() };
    }
    let out;
    try {
        out = await into.createWritable();
    } catch (error) {
        return { cannotOpen: true };
    }
    try {
        const writing = new FileWriting(out);
        const takeOn = () => writing.takeOn();
        await takeOn();
        await readOn(takeOn);
        await takeOn();
        await writing.writing;
        if (!converting.whole()) {
            await out.abort();
            return { whole: false };
        }
        await out.close();
        return { whole: true };
    } catch (error) {
        await out.abort().catch(() => {});
        return { cannotWrite: String((error && error.message) || error) };
    }
}

// ---- Requests

const requests = {
    start: () => ({ requests: session.start(), words: core.words() }),
    event({ event, file }) {
        if (file)
            offered = file;
        return { requests: session.handle(event) };
    },
    read,
    // The document the last reading gave, as the box's text.
    document() {
        const at = converting.boxTextAt();
        const units = new Uint16Array(core.HEAPU16.buffer, at, converting.boxTextSize());
        const text = new TextDecoder("utf-16le").decode(units);
        converting.release();
        return { text };
    },
    async save(details) {
        const answer = await save(details);
        if (!answer.cannotOpen)
            converting.release();
        return answer;
    },
    written: ({ failure, cancelled }) =>
        ({ requests: session.written(failure || "", Boolean(cancelled)) }),
    bytes({ text }) {
        const at = core._malloc(Math.max(2 * text.length, 2));
        const units = new Uint16Array(core.HEAPU16.buffer, at, text.length);
        for (let i = 0; i < text.length; ++i)
            units[i] = text.charCodeAt(i);
        const bytes = new core.BoxBytes(at, text.length);
        core._free(at);
        const copy = core.HEAPU8.slice(bytes.at(), bytes.at() + bytes.size()).buffer;
        bytes.delete();
        return { bytes: copy };
    },
    cannotWrite: ({ name, failure }) => ({ message: core.cannotWrite(name, failure) }),
};

onmessage = async (event) => {
    if (event.data.stop) { // not queued behind the work it stops
        stopping = true;
        return;
    }
    if (event.data.givenPiece !== undefined || event.data.pieceFailed) { // nor behind its reading
        const wanted = pieceWanted;
        pieceWanted = null;
        if (event.data.pieceFailed)
            wanted.reject(new Error(event.data.pieceFailed));
        else
            wanted.resolve(event.data.givenPiece);
        return;
    }
    await ready;
    const { id, kind } = event.data;
    let answer;
    try {
        answer = await requests[kind](event.data);
    } catch (error) {
        answer = { error: String((error && error.message) || error) };
    }
    const transfer = answer.bytes ? [answer.bytes] : [];
    postMessage(Object.assign({ id }, answer), transfer);
};
