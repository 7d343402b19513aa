// Every view kind the page draws beyond what all views share: one line a kind (see
// ../registry.js for how to write one).
import './label.js';
import './button.js';
import './image.js';
import './text-field.js';
import './slider.js';
import './switch.js';
import './cell.js';
import './page-control.js';
import './progress.js';
import './scroll.js';
import './range-slider.js';
import './web-view.js';
