// An image view: a bundle image fitted by the content mode, or tinted (drawn as a mask).
import { registerKind } from '../registry.js';
import { setStyle, setHidden, setAttr, setPicture, imageURL } from '../dom.js';

const FIT = { scaleToFill: 'fill', aspectFit: 'contain', aspectFill: 'cover', center: 'none', top: 'none', left: 'none' };
const MASK_SIZE = { scaleToFill: '100% 100%', aspectFit: 'contain', aspectFill: 'cover', center: 'auto', top: 'auto', left: 'auto' };
const POSITION = { top: 'center top', left: 'left center' };

registerKind('image', {
  create(rec) {
    const parts = rec.parts;
    const box = document.createElement('div');
    box.className = 'picture';
    parts.image = document.createElement('img');
    parts.image.className = 'picture';
    parts.image.alt = '';
    parts.image.draggable = false;
    parts.tinted = document.createElement('span');
    parts.tinted.className = 'picture tinted';
    box.append(parts.image, parts.tinted);
    return box;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    const mode = view.contentMode || 'scaleToFill';
    const image = view.image || null;
    const tint = image && view.imageTint ? view.imageTint : null;
    if (image && !tint) {
      setPicture(parts.image, cache, 'image', imageURL(image), rec.shown);
      setStyle(parts.image, cache, 'objectFit', FIT[mode] || 'fill');
      setStyle(parts.image, cache, 'objectPosition', POSITION[mode] || 'center');
      setHidden(parts.image, false);
      setAttr(parts.image, cache, 'data-image', image);
    } else {
      setHidden(parts.image, true);
    }
    if (tint) {
      setStyle(parts.tinted, cache, 'backgroundColor', tint);
      setStyle(parts.tinted, cache, 'webkitMaskImage', `url("${imageURL(image)}")`);
      setStyle(parts.tinted, cache, 'maskImage', `url("${imageURL(image)}")`);
      setStyle(parts.tinted, cache, 'webkitMaskSize', MASK_SIZE[mode] || 'contain');
      setStyle(parts.tinted, cache, 'maskSize', MASK_SIZE[mode] || 'contain');
      setHidden(parts.tinted, false);
    } else {
      setHidden(parts.tinted, true);
    }
  },
});
