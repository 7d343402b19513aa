// The drawing registry: each kind of view ("label", "button", "slider", …, the `kind` of a
// view in /api/screen) registers how it is drawn and which inputs it sends. The tree walk
// (views.js) draws what every view has in common (frame, colours, border, shadow, hidden,
// alpha, a cairo drawing) and asks the registry for the rest; the gestures (gestures.js) hand
// each event on the phone's screen to the kind of the element under it.
//
// Adding a view kind:
//   1. Write resources/display/js/kinds/<name>.js (lower case, dashes; served as
//      /js/kinds/<name>.js) that calls registerKind once:
//
//        import { registerKind } from '../registry.js';
//        import { setStyle } from '../dom.js';
//        import { sendInput } from '../connection.js';
//
//        registerKind('ringSlider', {
//          control: true,
//          create(rec) {                  // once per view; keep elements in rec.parts
//            rec.parts.knob = document.createElement('i');
//            return rec.parts.knob;       // the content element, or null for none
//          },
//          update(rec, view) {            // every drawing; write through rec.cache
//            setStyle(rec.parts.knob, rec.cache, 'left', `${view.value * 100}%`);
//          },
//          pointerdown(target, event) {   // the drag is this view's own, not a scroll
//            sendInput(target.id, 'value', 0.5, `value:${target.id}`);
//            return true;
//          },
//        });
//
//   2. Add one line to the list of kinds in app.js: import './js/kinds/<name>.js';
//
// Nothing else changes: the server serves every module under /js/, and the page's policy
// allows scripts from the page's own address only, so a kind never uses inline scripts,
// eval or scripts from elsewhere. Elements that take input carry data-view-id (the view's
// id) and data-kind (its kind) so the gestures find them; the record's own element already
// does.
//
// A descriptor's members, all optional:
//   control      true: a disabled view of this kind is drawn greyed (class "disabled").
//   scrolls      true: the wheel and a drag over the view move its content offset
//                ("scroll" inputs; a paging view sends one "swipe" instead).
//   create(rec)  makes the view's content once; rec = { el, id, kind, parts, cache }.
//                Answers the element to append after the cairo drawing, or null.
//   update(rec, view)   draws the view's description (rec.view is the same JSON).
//   tap(target, event)  a click on the view; target = { el, id, kind }. Without it a click
//                sends {"action": "tap"}; tap: false sends nothing.
//   input(target, event), change(target, event), keydown(target, event)
//                the element's DOM events, to send "value", "text" or "return" inputs.
//   pointerdown(target, event)   answers true when the pointer gesture is the view's own
//                (a slider's drag); otherwise the gesture may scroll what lies under it.
// Inputs that repeat while the user drags or types pass a key (`value:ID`, `text:ID`) to
// sendInput so that an unsent one is replaced by the newest; isPending(key) tells update()
// to keep the page's value while they are on their way.

const kinds = new Map();
const NONE = Object.freeze({});

// Registers a descriptor under one kind name or several (a button and a tab-bar item are
// drawn alike).
export function registerKind(names, descriptor) {
  for (const name of Array.isArray(names) ? names : [names]) {
    if (kinds.has(name)) throw new Error(`view kind ${name} is registered twice`);
    kinds.set(name, descriptor);
  }
}

// The descriptor of a kind; an empty one for kinds drawn only by what all views share.
export function kindOf(name) {
  return kinds.get(name) || NONE;
}
