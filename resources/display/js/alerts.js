// Alerts and action sheets, drawn over the screens below them and under the overlays. An
// alert is built again only when its content changes; its text fields keep their elements
// (and what is typed into them) as long as the alert stays.
import { records } from './state.js';
import { place, syncText } from './dom.js';

const alertRecords = new Map(); // alert id -> { el, box, signature, fields }

// Places the alerts from the index on and answers the index after them; forgets the alerts
// that are gone.
export function placeAlerts(alerts, parent, index) {
  const seenAlerts = new Set();
  for (const alert of alerts) {
    placeAlert(alert, parent, index, seenAlerts);
    index += 1;
  }
  for (const [id] of alertRecords) if (!seenAlerts.has(id)) alertRecords.delete(id);
  return index;
}

// The alerts' text fields count as views on screen.
export function keepAlertFields(seen) {
  for (const [, rec] of alertRecords) for (const [id] of rec.fields) seen.add(id);
}

function placeAlert(alert, parent, index, seenAlerts) {
  let rec = alertRecords.get(alert.id);
  if (!rec) {
    const layer = document.createElement('div');
    layer.className = 'layer dim alert-layer';
    layer.dataset.alertId = String(alert.id);
    const box = document.createElement('div');
    box.setAttribute('role', 'alertdialog');
    layer.appendChild(box);
    rec = { el: layer, box, signature: '', fields: new Map() };
    alertRecords.set(alert.id, rec);
  }
  seenAlerts.add(alert.id);
  const fields = Array.isArray(alert.textFields) ? alert.textFields : [];
  const actions = Array.isArray(alert.actions) ? alert.actions : [];
  const signature = JSON.stringify([alert.style, alert.title, alert.message, fields.map((f) => [f.id, f.placeholder, f.secure]), actions]);
  if (signature !== rec.signature) {
    rec.signature = signature;
    buildAlert(rec, alert, fields, actions);
  }
  for (const field of fields) {
    const fieldRec = rec.fields.get(field.id);
    if (fieldRec) syncText(fieldRec, field.text || '');
  }
  place(parent, rec.el, index);
}

function buildAlert(rec, alert, fields, actions) {
  const style = alert.style === 'actionSheet' ? 'actionSheet' : 'alert';
  const box = rec.box;
  box.className = `alert-box ${style}`;
  rec.el.dataset.kind = style;
  box.dataset.kind = style;
  box.textContent = '';
  if (alert.title || alert.message) {
    const head = document.createElement('div');
    head.className = 'head';
    if (alert.title) {
      const title = document.createElement('p');
      title.className = 'title';
      title.textContent = alert.title;
      head.appendChild(title);
    }
    if (alert.message) {
      const message = document.createElement('p');
      message.className = 'message';
      message.textContent = alert.message;
      head.appendChild(message);
    }
    box.appendChild(head);
  }
  if (fields.length) {
    const list = document.createElement('div');
    list.className = 'fields';
    const kept = new Map();
    for (const field of fields) {
      let fieldRec = rec.fields.get(field.id);
      if (!fieldRec) {
        const input = document.createElement('input');
        input.type = 'text';
        input.autocomplete = 'off';
        input.spellcheck = false;
        input.dataset.viewId = String(field.id);
        input.dataset.kind = 'textField';
        fieldRec = { id: field.id, kind: 'textField', parts: { input }, cache: {} };
      }
      fieldRec.parts.input.placeholder = field.placeholder || '';
      fieldRec.parts.input.type = field.secure ? 'password' : 'text';
      kept.set(field.id, fieldRec);
      // The keyboard's target is found through the view records.
      records.set(field.id, fieldRec);
      list.appendChild(fieldRec.parts.input);
    }
    rec.fields = kept;
    box.appendChild(list);
  } else {
    rec.fields = new Map();
  }
  const row = document.createElement('div');
  row.className = 'actions';
  if (style === 'alert' && actions.length === 2) row.classList.add('pair');
  if (style === 'actionSheet') {
    // As on the phone: the title and the choices in one rounded group, the cancel button in
    // a group of its own below it, both inset from the screen's edges.
    const choices = actions.filter((a) => a.style !== 'cancel');
    const cancels = actions.filter((a) => a.style === 'cancel');
    const group = document.createElement('div');
    group.className = 'group';
    while (box.firstChild) group.appendChild(box.firstChild);
    for (const action of choices) row.appendChild(actionButton(action));
    group.appendChild(row);
    box.appendChild(group);
    if (cancels.length) {
      const cancelGroup = document.createElement('div');
      cancelGroup.className = 'group cancel-group';
      const cancelRow = document.createElement('div');
      cancelRow.className = 'actions';
      for (const action of cancels) cancelRow.appendChild(actionButton(action));
      cancelGroup.appendChild(cancelRow);
      box.appendChild(cancelGroup);
    }
    return;
  }
  for (const action of actions) row.appendChild(actionButton(action));
  box.appendChild(row);
}

function actionButton(action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = action.title || '';
  button.className = action.style || 'default';
  button.dataset.viewId = String(action.id);
  button.dataset.kind = 'alertAction';
  button.disabled = action.enabled === false;
  return button;
}
