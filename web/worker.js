// The page's worker: the core, compiled to WebAssembly, reads listings here, away from the
// page, so that the page keeps answering however long a listing takes. The page asks, by
// messages carrying an id; the worker answers each with the same id, and tells the progress of
// a reading as it goes.
"use strict";

let core = null;
let listing = null; // the File being converted
let conversion = null; // its readings
let readTo = 0; // how far into the listing its reading has come

const ready = createCore().then((module) => {
    core = module;
});

// Reads the listing on from where its reading stands (see PageConversion), telling the page how
// far it has come; what came of it. The browser is asked for a few MiB at a time: each read of
// a file costs a good deal apart from its bytes. When saving, `takeOn` takes what each piece
// gave before the next is fed.
async function readOn(takeOn = null) {
    const PieceBytes = 4 * 1024 * 1024;
    const reader = new FileReaderSync();
    while (readTo < listing.size) {
        let piece;
        try {
            piece = new Uint8Array(
                reader.readAsArrayBuffer(listing.slice(readTo, readTo + PieceBytes)));
        } catch (error) {
            return conversion.failed();
        }
        if (piece.length === 0)
            break;
        core.HEAPU8.set(piece, conversion.room(piece.length));
        readTo += piece.length;
        postMessage({ progress: readTo });
        const more = conversion.feed(piece.length);
        if (takeOn)
            await takeOn();
        if (!more)
            break;
    }
    return conversion.finish();
}

// Takes what the conversion has pending, as a view of the module's memory, which is good only
// until the conversion goes on.
function pending() {
    const at = conversion.pendingAt();
    return core.HEAPU8.subarray(at, at + conversion.pendingSize());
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
        conversion.taken();
        this.writing = this.out.write(this.buffer.subarray(0, bytes.length));
    }
}

// Sends a document being saved to the page as Blobs, for a file the page writes or a download,
// which can begin only once it is whole: the browser keeps a Blob's bytes apart from the tab.
async function sendOn() {
    const bytes = pending();
    if (bytes.length > 0)
        postMessage({ piece: new Blob([bytes]) });
    conversion.taken();
}

// Goes on with a reading too large for the box, into the picked file `into` or, without one,
// to the page. A listing that fails part-way leaves the file as it was, as does a stop: the
// browser changes the file only when its writing is closed. A file the worker cannot open is
// left to the page (`cannotOpen`), before anything is read: a browser may let only the page
// write it.
async function save(into) {
    conversion.goOnForSaving();
    if (!into) {
        await sendOn();
        const outcome = await readOn(sendOn);
        await sendOn();
        return { outcome };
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
        const outcome = await readOn(takeOn);
        await takeOn();
        await writing.writing;
        if (outcome.failure) {
            await out.abort();
            return { outcome };
        }
        await out.close();
        return { outcome };
    } catch (error) {
        await out.abort().catch(() => {});
        return { cannotWrite: String((error && error.message) || error) };
    }
}

// The document as the page needs it: the box's text.
function documentOf() {
    const at = conversion.boxTextAt();
    const units = new Uint16Array(core.HEAPU16.buffer, at, conversion.boxTextSize());
    return { text: new TextDecoder("utf-16le").decode(units) };
}

// Reads the listing from its first byte for the box. A reading too large for it is kept, to
// go on when it is saved.
async function read(byFields) {
    conversion.begin(byFields);
    readTo = 0;
    const outcome = await readOn();
    const answer = { outcome };
    if (!outcome.question && !outcome.tooLarge) {
        Object.assign(answer, documentOf());
        conversion.release();
    }
    return answer;
}

const requests = {
    words: () => ({ words: core.words() }),
    async load({ file }) {
        if (conversion)
            conversion.delete();
        listing = file;
        conversion = new core.PageConversion(file.name);
        return Object.assign(await read(false), {
            title: core.loadedTitle(file.name),
            proposal: core.proposal(file.name),
        });
    },
    fields: () => read(true),
    async save({ into }) {
        const answer = await save(into);
        if (!answer.cannotOpen)
            conversion.release();
        return answer;
    },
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
    savedTitle: ({ name }) => ({ title: core.savedTitle(name) }),
    about: ({ name, reason }) => ({ message: core.aboutFile(name, reason) }),
    loadingCaption: ({ name }) => ({ caption: core.loadingCaption(name) }),
    savingCaption: ({ name }) => ({ caption: core.savingCaption(name) }),
    writtenNote: ({ worlds }) => ({ note: core.writtenNote(worlds) }),
};

onmessage = async (event) => {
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
