// The page's worker: the core, compiled to WebAssembly, reads listings here, away from the
// page, so that the page keeps answering however long a listing takes. The page asks, by
// messages carrying an id; the worker answers each with the same id, and tells the progress of
// a reading as it goes.
"use strict";

let core = null;
let conversion = null; // the listing being read, until its document has gone to the page

const ready = createCore({
    listing: null,
    onDocumentPiece(bytes) {
        postMessage({ piece: bytes }, [bytes]);
    },
    onProgress(bytesRead) {
        postMessage({ progress: bytesRead });
    },
}).then((module) => {
    core = module;
});

// The document as the page needs it: the box's text. A conversion too large for the box has
// gone to the page in pieces as it was read.
function documentOf(outcome) {
    if (outcome.tooLarge)
        return {};
    const at = conversion.boxTextAt();
    const units = new Uint16Array(core.HEAPU16.buffer, at, conversion.boxTextSize());
    return { text: new TextDecoder("utf-16le").decode(units) };
}

function read(byFields) {
    const outcome = conversion.read(byFields);
    const answer = { outcome };
    if (!outcome.question) {
        Object.assign(answer, documentOf(outcome));
        conversion.release();
    }
    return answer;
}

const requests = {
    words: () => ({ words: core.words() }),
    load({ file }) {
        if (conversion)
            conversion.delete();
        core.listing = file;
        conversion = new core.PageConversion(file.name);
        return Object.assign(read(false), {
            title: core.loadedTitle(file.name),
            proposal: core.proposal(file.name),
        });
    },
    fields: () => read(true),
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
    writtenNote: ({ worlds }) => ({ note: core.writtenNote(worlds) }),
};

onmessage = async (event) => {
    await ready;
    const { id, kind } = event.data;
    let answer;
    try {
        answer = requests[kind](event.data);
    } catch (error) {
        answer = { error: String((error && error.message) || error) };
    }
    const transfer = answer.bytes ? [answer.bytes] : [];
    postMessage(Object.assign({ id }, answer), transfer);
};
