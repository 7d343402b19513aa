// Buttons and tab-bar items: a title and an image, the image either as it is or tinted (drawn
// as a mask in the tint colour). A click is a tap. The navigation bar's back button (the bar
// names it: `backButton`) shows the chevron in the room its content insets leave on the left,
// before whatever back title the bar gave it.
import { registerKind } from '../registry.js';
import { px, setStyle, setText, setHidden, setAttr, setPicture, applyFont, imageURL, insetsMargin } from '../dom.js';
import { redraw } from '../views.js';

const JUSTIFY = { left: 'flex-start', center: 'center', right: 'flex-end', justify: 'flex-start' };
const imageSizes = new Map(); // bundle image name -> { width, height } once known

// The natural size of a bundle image, for tinted images drawn as masks; asks for a redraw
// once it is known.
function naturalSize(name) {
  if (imageSizes.has(name)) return imageSizes.get(name);
  imageSizes.set(name, null);
  const probe = new Image();
  probe.onload = () => {
    imageSizes.set(name, { width: probe.naturalWidth, height: probe.naturalHeight });
    redraw();
  };
  probe.src = imageURL(name);
  return null;
}

// A tab bar that draws its own background (a colour image) shows its items' titles in the
// bar's tint, so a title is never drawn in the colour of the bar under it.
function titleColor(rec, view) {
  const bar = rec.parentView;
  if (rec.kind === 'tabBarItem' && bar && bar.kind === 'tabBar' && bar.rendered && bar.tint) return bar.tint;
  return view.color || '#007AFF';
}

function isBackButton(rec, view) {
  const bar = rec.parentView;
  return !!bar && bar.kind === 'navigationBar' && bar.backButton === view.id;
}

registerKind(['button', 'tabBarItem'], {
  control: true,
  create(rec) {
    const parts = rec.parts;
    const body = document.createElement('div');
    body.className = 'button-body';
    if (rec.kind === 'tabBarItem') body.style.flexDirection = 'column';
    parts.body = body;
    parts.image = document.createElement('img');
    parts.image.alt = '';
    parts.image.draggable = false;
    parts.tinted = document.createElement('span');
    parts.tinted.className = 'tinted';
    parts.title = document.createElement('span');
    parts.title.className = 'title';
    body.append(parts.image, parts.tinted, parts.title);
    return body;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    setText(parts.title, cache, 'title', view.title || '');
    setHidden(parts.title, !view.title);
    applyFont(parts.title, cache, view.font);
    setStyle(parts.title, cache, 'letterSpacing', view.kern ? px(view.kern) : '');
    setStyle(parts.title, cache, 'color', titleColor(rec, view));
    // A tab-bar item's title sits at the foot of the bar and stays inside it, whatever
    // offset it has: the page draws no part of the item below the bar.
    const insets = rec.kind === 'tabBarItem' && view.titleInsets
      ? { ...view.titleInsets, top: 0, bottom: 0 } : view.titleInsets;
    setStyle(parts.title, cache, 'margin', insetsMargin(insets));
    setStyle(parts.body, cache, 'justifyContent', JUSTIFY[view.align] || 'center');
    setStyle(parts.body, cache, 'padding', insetsMargin(view.contentInsets));
    const back = isBackButton(rec, view);
    if (back && !parts.chevron) {
      parts.chevron = document.createElement('i');
      parts.chevron.className = 'back-chevron';
      parts.chevronCache = {};
      parts.body.prepend(parts.chevron);
    }
    if (parts.chevron) {
      setHidden(parts.chevron, !back);
      setStyle(parts.chevron, parts.chevronCache, 'color', titleColor(rec, view));
    }
    setAttr(rec.el, cache, 'role', 'button');
    setAttr(rec.el, cache, 'aria-label', view.title || view.image || (back ? 'Back' : null));
    const image = view.image || null;
    const tint = image && view.imageTint ? view.imageTint : null;
    if (image && !tint) {
      setPicture(parts.image, cache, 'image', imageURL(image), rec.shown);
      setHidden(parts.image, false);
    } else {
      setHidden(parts.image, true);
    }
    if (tint) {
      // The mask's size is needed once the button shows (a hidden one loads no mask).
      const size = rec.shown ? naturalSize(image) : null;
      setStyle(parts.tinted, cache, 'backgroundColor', tint);
      setStyle(parts.tinted, cache, 'webkitMaskImage', `url("${imageURL(image)}")`);
      setStyle(parts.tinted, cache, 'maskImage', `url("${imageURL(image)}")`);
      setStyle(parts.tinted, cache, 'width', px(size ? size.width : 0));
      setStyle(parts.tinted, cache, 'height', px(size ? size.height : 0));
      setHidden(parts.tinted, false);
    } else {
      setHidden(parts.tinted, true);
    }
    setStyle(parts.image, cache, 'margin', insetsMargin(view.imageInsets));
    setStyle(parts.tinted, cache, 'margin', insetsMargin(view.imageInsets));
    if (view.backgroundImage) setStyle(parts.body, cache, 'backgroundImage', '');
  },
});
