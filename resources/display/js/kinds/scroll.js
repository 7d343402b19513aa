// Scroll views, tables and collections: drawn by what all views share (their cells and
// subviews are their children); the wheel and drags over them scroll (see gestures.js).
import { registerKind } from '../registry.js';

registerKind(['scroll', 'table', 'collection'], { scrolls: true });
