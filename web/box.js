// The page's box: an editor that lays out only the lines in sight, so that a conversion as
// large as the windows show leaves the page answering. It keeps the document's bytes as the
// windows' boxes do, types over through the core's rule (which keeps every column), undoes
// one action at a time, finds, and goes to a line. The page bundles it with its npm packages
// when it is made; nothing is fetched when it runs.
import { Annotation, Compartment, EditorSelection, EditorState, Prec, StateEffect, StateField,
         Transaction } from "@codemirror/state";
import { EditorView, drawSelection, keymap } from "@codemirror/view";
import { cursorCharLeft, cursorCharRight, cursorDocEnd, cursorDocStart, cursorGroupLeft,
         cursorGroupRight, cursorLineBoundaryBackward, cursorLineBoundaryForward, cursorLineDown,
         cursorLineUp, cursorPageDown, cursorPageUp, deleteCharBackward, deleteCharForward,
         deleteGroupBackward, deleteGroupForward, history, insertNewline, redo, selectAll,
         selectCharLeft, selectCharRight, selectDocEnd, selectDocStart, selectGroupLeft,
         selectGroupRight, selectLineBoundaryBackward, selectLineBoundaryForward, selectLineDown,
         selectLineUp, selectPageDown, selectPageUp, undo } from "@codemirror/commands";
import { closeSearchPanel, findNext, findPrevious, gotoLine, openSearchPanel, search }
    from "@codemirror/search";

// A change the rule made (or the filling): not to be made again.
const Ruled = Annotation.define();
const switchOvertype = StateEffect.define();
const overtype = StateField.define({
    create: () => true,
    update: (on, tr) => tr.effects.reduce((now, e) => (e.is(switchOvertype) ? !now : now), on),
});

// The lines the rule needs, from the one `from` stands on; places as the rule counts them.
function ruleSpec(state, rules, kind, text, from, to, userEvent) {
    const doc = state.doc;
    const first = doc.lineAt(from), last = doc.lineAt(to);
    const start = [0, from - first.from], end = [last.number - first.number, to - last.from];
    const wanted = rules.linesTouched(...start, ...end, kind, text);
    const lines = [];
    for (let n = first.number; lines.length < wanted && n <= doc.lines; ++n)
        lines.push(doc.line(n).text);
    const change = rules.typedOver(lines, ...start, ...end, kind, text);
    const at = (d, line, column) => d.line(first.number + line).from + column;
    const changes = state.changes(change.changes
        ? { from: at(doc, change.fromLine, change.fromColumn), to: at(doc, change.toLine, change.toColumn),
            insert: change.text.split("\n").join(state.lineBreak) }
        : []);
    const caret = at(changes.apply(doc), change.caretLine, change.caretColumn);
    return { changes, selection: EditorSelection.cursor(caret), scrollIntoView: true, userEvent,
             annotations: Ruled.of(true) };
}

// The keys a plain text box has: the caret and the selection moved, a character or a word
// taken away, a line started, and undo. (The editor's full set would bring its language
// support, for indenting, which the box has no use for.)
const movingKeys = [
    { key: "ArrowLeft", run: cursorCharLeft, shift: selectCharLeft, preventDefault: true },
    { key: "ArrowRight", run: cursorCharRight, shift: selectCharRight, preventDefault: true },
    { key: "Mod-ArrowLeft", run: cursorGroupLeft, shift: selectGroupLeft, preventDefault: true },
    { key: "Mod-ArrowRight", run: cursorGroupRight, shift: selectGroupRight,
      preventDefault: true },
    { key: "ArrowUp", run: cursorLineUp, shift: selectLineUp, preventDefault: true },
    { key: "ArrowDown", run: cursorLineDown, shift: selectLineDown, preventDefault: true },
    { key: "Home", run: cursorLineBoundaryBackward, shift: selectLineBoundaryBackward,
      preventDefault: true },
    { key: "End", run: cursorLineBoundaryForward, shift: selectLineBoundaryForward,
      preventDefault: true },
    { key: "Mod-Home", run: cursorDocStart, shift: selectDocStart },
    { key: "Mod-End", run: cursorDocEnd, shift: selectDocEnd },
    { key: "PageUp", run: cursorPageUp, shift: selectPageUp },
    { key: "PageDown", run: cursorPageDown, shift: selectPageDown },
    { key: "Mod-a", run: selectAll },
    { key: "Backspace", run: deleteCharBackward, shift: deleteCharBackward },
    { key: "Delete", run: deleteCharForward },
    { key: "Mod-Backspace", run: deleteGroupBackward },
    { key: "Mod-Delete", run: deleteGroupForward },
    { key: "Enter", run: insertNewline },
    { key: "Mod-z", run: undo, preventDefault: true },
    { key: "Mod-y", run: redo, preventDefault: true },
    { key: "Mod-Shift-z", run: redo, preventDefault: true },
];

export function createBox({ parent, rules, words, fontFamily, fontSize, onCaret }) {
    const editable = new Compartment();
    const ruled = (kind, userEvent) => (view) => {
        if (!view.state.field(overtype) || view.state.readOnly)
            return false;
        const { from, to } = view.state.selection.main;
        view.dispatch(ruleSpec(view.state, rules, kind, "", from, to, userEvent));
        return true;
    };
    // Whatever else changes the text while it types over (a typed character, one from an
    // input method, Cut, a word taken away) goes through the rule too.
    const typingOver = EditorState.transactionFilter.of((tr) => {
        if (!tr.docChanged || tr.annotation(Ruled) || !tr.startState.field(overtype) ||
            !(tr.isUserEvent("input") || tr.isUserEvent("delete")))
            return tr;
        const changed = [];
        tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) =>
            changed.push([fromA, toA, inserted.sliceString(0, inserted.length, "\n")]));
        if (changed.length !== 1)
            return tr;
        const [from, to, text] = changed[0];
        return ruleSpec(tr.startState, rules, text ? "Type" : "Delete", text, from, to,
                        tr.annotation(Transaction.userEvent));
    });
    const keys = Prec.highest(keymap.of([
        { key: "Insert", run: (view) => switchMode(view) },
        { key: "Ctrl-Shift-o", run: (view) => switchMode(view), preventDefault: true },
        { key: "Backspace", run: ruled("Backspace", "delete.backward") },
        { key: "Delete", run: ruled("Delete", "delete.forward") },
        { key: "Enter", run: ruled("Enter", "select") },
        { key: "Mod-f", run: openSearchPanel, scope: "editor search-panel", preventDefault: true },
        { key: "F3", run: findNext, shift: findPrevious, scope: "editor search-panel",
          preventDefault: true },
        { key: "Mod-g", run: gotoLine, preventDefault: true },
        { key: "Escape", run: closeSearchPanel, scope: "editor search-panel" },
    ]));
    const switchMode = (view) => {
        view.dispatch({ effects: switchOvertype.of(null) });
        return true;
    };
    // A paste in either mode: its tabs become blanks to the next stop, and a lone CR or LF
    // ends a line as CR LF does, never stands inside one.
    const paste = (event, view) => {
        const text = event.clipboardData && event.clipboardData.getData("text/plain");
        event.preventDefault();
        if (!text || view.state.readOnly)
            return true;
        const { from, to } = view.state.selection.main;
        if (view.state.field(overtype)) {
            view.dispatch(ruleSpec(view.state, rules, "Paste", text, from, to, "input.paste"));
        } else {
            const line = view.state.doc.lineAt(from);
            const pasted = rules.pasted(text, line.text, from - line.from)
                .split("\n").join(view.state.lineBreak);
            view.dispatch(view.state.replaceSelection(pasted), { userEvent: "input.paste",
                                                                annotations: Ruled.of(true) });
        }
        return true;
    };
    const extensions = [
        // The document's CR LF parts its lines; a lone CR or LF stays the character it is.
        EditorState.lineSeparator.of("\r\n"),
        EditorState.tabSize.of(8),
        overtype,
        keys,
        typingOver,
        history({ joinToEvent: () => false }), // each action one step to undo
        drawSelection(),
        search({ top: true }),
        keymap.of(movingKeys),
        editable.of(EditorState.readOnly.of(true)),
        EditorState.phrases.of({ "Go to line": words.goToLineTitle, "Find": words.findTitle }),
        // Its text in the tab order by name as well: a check of the page takes an editable text
        // without it for a region that scrolls out of the keyboard's reach.
        EditorView.contentAttributes.of({ "aria-label": words.boxName,
                                          "aria-description": words.boxKeys, tabindex: "0" }),
        EditorView.domEventHandlers({
            paste,
            // A file dropped on the box is the window's to load or refuse, and text dragged
            // in or out would move columns: neither is taken here.
            drop: () => true,
            dragstart: (event) => {
                event.preventDefault();
                return true;
            },
        }),
        EditorView.theme({
            "&": { height: "100%" },
            ".cm-scroller": { fontFamily, fontSize, lineHeight: "normal" },
            // Find only: a replacement would move the columns after it.
            ".cm-search [name=replace], .cm-search [name=replaceAll], .cm-search br":
                { display: "none" },
        }),
        EditorView.updateListener.of((update) => {
            if (update.selectionSet || update.focusChanged || update.docChanged ||
                update.transactions.some((tr) => tr.effects.some((e) => e.is(switchOvertype))))
                onCaret();
        }),
    ];
    const view = new EditorView({ parent, state: EditorState.create({ extensions }) });
    const noHistory = [Transaction.addToHistory.of(false), Ruled.of(true)];
    return {
        view,
        // Filling is never a step to undo: the box starts again empty, with no history.
        clear() {
            view.setState(EditorState.create({ extensions }));
        },
        append(text) {
            view.dispatch({ changes: { from: view.state.doc.length, insert: text },
                            annotations: noHistory });
        },
        filled() {
            view.dispatch({ selection: EditorSelection.cursor(0), scrollIntoView: true,
                            annotations: noHistory });
            view.scrollDOM.scrollTop = 0;
        },
        get length() {
            return view.state.doc.length;
        },
        // Lines parted by CR LF, as the document has them (one place each, as the editor counts).
        slice(from, to) {
            return view.state.doc.sliceString(from, to, "\r\n");
        },
        setEditable(on) {
            view.dispatch({ effects: editable.reconfigure(EditorState.readOnly.of(!on)) });
        },
        focus() {
            view.focus();
        },
        get hasFocus() {
            return view.hasFocus;
        },
        get overtype() {
            return view.state.field(overtype);
        },
        // The caret's line, from 1, and its place in that line's text.
        caret() {
            const head = view.state.selection.main.head;
            const line = view.state.doc.lineAt(head);
            return { line: line.number, text: line.text, column: head - line.from };
        },
    };
}
