// A progress bar and an activity indicator (a spinner shown while it animates).
import { registerKind } from '../registry.js';
import { setStyle, setHidden } from '../dom.js';

registerKind('progress', {
  create(rec) {
    const track = document.createElement('div');
    track.className = 'progress-track';
    rec.parts.bar = document.createElement('i');
    track.appendChild(rec.parts.bar);
    return track;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    const value = Math.max(0, Math.min(1, Number(view.value) || 0));
    setStyle(parts.bar, cache, 'width', `${value * 100}%`);
    setStyle(parts.bar, cache, 'background', view.tint || '');
    setStyle(parts.bar.parentElement, cache, 'background', view.trackTint || '');
  },
});

registerKind('activity', {
  create(rec) {
    rec.parts.spinner = document.createElement('div');
    rec.parts.spinner.className = 'spinner';
    return rec.parts.spinner;
  },
  update(rec, view) {
    const { cache, parts } = rec;
    setHidden(parts.spinner, !view.animating);
    setStyle(parts.spinner, cache, 'color', view.color || '#8E8E93');
  },
});
