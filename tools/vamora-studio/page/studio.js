// The studio's page: what the device shows, and the caregiver's changes, each sent to the studio
// with the version of the content it was made on, which the studio makes with the content
// library's own operations. The page keeps what it knows in one object (app) and redraws from it;
// every sentence comes from words.js by a code.
'use strict';

// --- Words and language.

const app = {
  lang: (navigator.languages || [navigator.language || 'en']).some(l => /^sv\b/i.test(l)) ? 'sv' : 'en',
  csrf: '',
  version: '',
  content: null,        // the last state the studio answered
  saving: false,        // one change at a time: a second tap waits for the first's answer
  cards: new Map(),     // activity id -> its card, kept across redraws so it updates in place
  sounds: new Map(),    // what each sound was at the last look, to mark a changed one
  canRecord: window.isSecureContext && !!(navigator.mediaDevices && navigator.mediaDevices.getUserMedia) &&
             typeof MediaRecorder !== 'undefined'
};
const ui = (key, values) => vamoraSay(app.lang, key, values, true);
const said = (code, values) => {
  const v = Object.assign({}, values || {});
  if (v.change) v.what = vamoraSay(app.lang, 'change-' + v.change, v);
  return vamoraSay(app.lang, code, v);
};
document.documentElement.lang = app.lang;

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (v !== false && v !== undefined && v !== null) e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c) e.append(c);
  return e;
}
const $ = id => document.getElementById(id);

// The page's fixed texts, and on the login and message pages the studio's code.
function wordStatic() {
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = ui(e.dataset.t);
  for (const e of document.querySelectorAll('[data-code]')) {
    let values = {};
    try { values = JSON.parse(e.dataset.values || '{}'); } catch (x) { /* the words alone */ }
    e.textContent = said(e.dataset.code, values);
  }
  document.title = ui('title');
}

// --- Answers: at the card or form that asked, and in the live region for screen readers.

// bad: true for a refusal, 'pending' while the change is saved.
function answer(where, text, bad) {
  if (where) {
    where.textContent = text;
    where.className = 'answer ' + (bad === 'pending' ? 'pending' : bad ? 'refusal' : 'done');
    where.hidden = !text;
  }
  const live = $('live');
  if (live) live.textContent = text;
}

// --- Requests.

class Refused extends Error {
  constructor(code, values, status) { super(code); this.code = code; this.values = values || {}; this.status = status; }
}

// A POST with the session's token; an upload reports its progress.
function send(path, body, progress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', path);
    xhr.setRequestHeader('X-Vamora-CSRF', app.csrf);
    let payload = body;
    if (!(body instanceof FormData)) {
      xhr.setRequestHeader('Content-Type', 'application/json');
      payload = JSON.stringify(body || {});
    }
    if (progress) xhr.upload.addEventListener('progress', e => { if (e.lengthComputable) progress(e.loaded / e.total); });
    xhr.addEventListener('load', () => {
      let a = {};
      try { a = JSON.parse(xhr.responseText); } catch (e) { /* no words: the status says enough */ }
      if (xhr.status >= 200 && xhr.status < 300) resolve(a);
      else reject(new Refused(a.code || (xhr.status === 413 ? 'too-large' : 'not-saved'), a.values, xhr.status));
    });
    xhr.addEventListener('error', () => reject(new Refused('lost', {}, 0)));
    xhr.send(payload);
  });
}

// Every change names the version it was made on, and an activity by its identity.
function named(body, id) {
  if (body instanceof FormData) {
    body.append('version', app.version);
    if (id) body.append('id', id);
    return body;
  }
  return Object.assign({}, body, { version: app.version }, id ? { id } : {});
}

// Change controls are off while a change is saved: a double tap makes one change.
function busy(on) {
  app.saving = on;
  for (const c of document.querySelectorAll('.change')) c.disabled = on || c.dataset.off === 'true';
  document.body.classList.toggle('saving', on);
}

// A change: its button off and "Saving" at the card while it runs, then the content drawn anew
// and the answer at the card. A change made on an older view is refused by the studio; the page
// then shows what is there now, and says so.
async function change(where, path, body, id) {
  if (app.saving) return null;
  busy(true);
  // One answer at a time: the one for this change.
  for (const a of document.querySelectorAll('.answer')) if (a !== where) a.hidden = true;
  const progress = body instanceof FormData ? el('progress', { max: 1, value: 0, 'aria-label': ui('saving') }) : null;
  answer(where, ui('saving'), 'pending');
  if (progress && where) where.after(progress);
  try {
    const done = await send(path, named(body, id), progress && (f => {
      progress.value = f;
      where.textContent = ui('sending', { percent: Math.round(f * 100) });
    }));
    await load();
    // A card removed takes its answer with it: the page's own place says it then.
    answer(where && document.contains(where) ? where : $('page-answer'), said(done.done, done.values));
    return done;
  } catch (e) {
    const code = e.code || 'not-saved';
    if (code === 'stale' || code === 'no-activity') {
      await load().catch(() => {});
      answer($('page-answer'), said('stale'), true);
      if (where && where !== $('page-answer') && document.contains(where)) where.hidden = true;
    } else {
      answer(where, said(code, e.values), true);
    }
    return null;
  } finally {
    if (progress) progress.remove();
    app.anchor = null;
    busy(false);
  }
}

// --- Recording: the browser's recorder, made a 16-bit WAV here, so any browser's format will do.

function wavOf(buffer) {
  const rate = buffer.sampleRate, frames = buffer.length, channels = buffer.numberOfChannels;
  const data = new DataView(new ArrayBuffer(44 + frames * 2));
  const text = (o, s) => { for (let i = 0; i < s.length; i++) data.setUint8(o + i, s.charCodeAt(i)); };
  text(0, 'RIFF'); data.setUint32(4, 36 + frames * 2, true); text(8, 'WAVE'); text(12, 'fmt ');
  data.setUint32(16, 16, true); data.setUint16(20, 1, true); data.setUint16(22, 1, true);
  data.setUint32(24, rate, true); data.setUint32(28, rate * 2, true); data.setUint16(32, 2, true);
  data.setUint16(34, 16, true); text(36, 'data'); data.setUint32(40, frames * 2, true);
  const chans = [];
  for (let c = 0; c < channels; c++) chans.push(buffer.getChannelData(c));
  for (let i = 0; i < frames; i++) {
    let v = 0;
    for (const ch of chans) v += ch[i];
    v = Math.max(-1, Math.min(1, v / channels));
    data.setInt16(44 + i * 2, v < 0 ? v * 0x8000 : v * 0x7FFF, true);
  }
  return new Blob([data.buffer], { type: 'audio/wav' });
}

function recorder(container, withKind, where) {
  container.replaceChildren();
  let blob = null;
  const id = container.id;
  const audio = el('audio', { controls: true, hidden: true });
  const note = el('p', { class: 'small' });
  const button = el('button', { type: 'button', class: 'record', text: ui('record'), 'aria-pressed': 'false' });
  const file = el('input', { type: 'file', id: id + '-file', class: 'visually-hidden',
                             accept: 'audio/*,.wav,.ogg,.oga,.opus,.flac,.mp3' });
  let media = null, chunks = [];
  const show = b => {
    blob = b;
    audio.src = URL.createObjectURL(b);
    audio.hidden = false;
    note.textContent = ui('recorded');
  };
  button.addEventListener('click', async () => {
    if (media && media.state === 'recording') { media.stop(); return; }
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      media = new MediaRecorder(stream);
      chunks = [];
      media.ondataavailable = e => chunks.push(e.data);
      media.onstop = async () => {
        stream.getTracks().forEach(tr => tr.stop());
        button.textContent = ui('record');
        button.setAttribute('aria-pressed', 'false');
        const recorded = new Blob(chunks, { type: media.mimeType });
        const ctx = new (window.AudioContext || window.webkitAudioContext)();
        try { show(wavOf(await ctx.decodeAudioData(await recorded.arrayBuffer()))); }
        catch (e) { answer(where, said('damaged-recording'), true); }
        finally { ctx.close(); }
      };
      media.start();
      button.textContent = ui('stop');
      button.setAttribute('aria-pressed', 'true');
    } catch (e) {
      answer(where, ui('micRefused'), true);
    }
  });
  file.addEventListener('change', () => { if (file.files[0]) show(file.files[0]); });
  const kindId = id + '-kind';
  const kind = withKind ? el('select', { id: kindId },
                             el('option', { value: 'B', text: ui('kindB') }), el('option', { value: 'L', text: ui('kindL') }))
                        : null;
  container.append(el('p', { class: 'label', text: ui('voice') }));
  if (app.canRecord) container.append(button);
  container.append(el('label', { class: 'button', for: id + '-file', text: ui('uploadVoice') }), file, audio, note);
  if (kind) container.append(el('label', { class: 'visually-hidden', for: kindId, text: ui('voice') }), kind);
  return {
    blob: () => blob,
    kind: () => (kind ? kind.value : 'B'),
    clear: () => { blob = null; audio.hidden = true; note.textContent = ''; file.value = ''; }
  };
}

// --- Captions: typed, drawn by the device's own drawing as they are typed.

function captionEditor(container, number, text, onSave) {
  container.replaceChildren();
  const id = container.id + '-text';
  const area = el('textarea', { id, rows: 2, maxlength: 300 });
  area.value = text || '';
  const image = el('img', { class: 'screen small-screen', alt: '', hidden: true, width: 240, height: 320 });
  const warn = el('p', { class: 'refusal', hidden: true });
  let timer = null, asked = 0;
  const preview = async () => {
    const mine = ++asked;
    try {
      const a = await send('/api/preview-caption', { number, text: area.value });
      if (mine !== asked) return;
      image.src = a.image;
      image.alt = ui('preview') + ': ' + area.value;
      image.hidden = false;
      const findings = (a.findings || []).filter(f => f.level === 'problem');
      warn.hidden = !findings.length;
      warn.textContent = findings.map(f => said(f.code, f.values)).join(' ');
    } catch (e) { /* the preview is a help; the save says why */ }
  };
  area.addEventListener('input', () => { clearTimeout(timer); timer = setTimeout(preview, 250); });
  container.append(el('label', { for: id, text: ui('caption') }), area,
                   el('p', { class: 'small', text: ui('preview') }), image, warn);
  if (onSave) {
    const save = el('button', { type: 'button', class: 'change', text: ui('saveCaption') });
    save.addEventListener('click', () => onSave(area.value, save));
    container.append(save);
  }
  return { value: () => area.value, area,
           reset: () => { clearTimeout(timer); ++asked; area.value = ''; image.hidden = true; warn.hidden = true; } };
}

function findingsList(list) {
  const shown = (list || []).filter(f => f.level !== 'info');
  if (!shown.length) return null;
  const ul = el('ul', { class: 'findings' });
  for (const f of shown)
    ul.append(el('li', { class: f.level }, el('strong', { text: (f.level === 'problem' ? ui('problem') : ui('note')) + ': ' }),
                 document.createTextNode(said(f.code, f.values))));
  return ul;
}

function photoPicker(id, label, onFile) {
  const input = el('input', { type: 'file', id, class: 'visually-hidden change',
                              accept: 'image/jpeg,image/png,image/heic,image/heif,.heic,.heif,.jpg,.jpeg,.png' });
  input.addEventListener('change', () => { if (input.files[0]) onFile(input.files[0]); input.value = ''; });
  return [el('label', { class: 'button', for: id, text: label }), input];
}

// A screen image that changes in place: the new one is fetched and decoded before it is shown,
// so the card never goes blank. Its address is its content's: a screen that did not change is
// not fetched again.
function setImage(img, url, alt) {
  img.alt = alt;
  if (img.dataset.src === url) return;
  img.dataset.src = url;
  if (!img.getAttribute('src')) { img.src = url; return; }
  const next = new Image();
  next.src = url;
  const swap = () => { if (img.dataset.src === url) img.src = url; };
  next.decode().then(swap, swap);
}

// A sound: its words, its length, a player, and a mark when it changed since the last look.
function soundLine(box, key, sound, wordKey) {
  box.replaceChildren();
  if (!sound || !sound.url) {
    box.append(el('p', { class: 'small', text: ui('none') }));
    app.sounds.set(key, '');
    return;
  }
  const before = app.sounds.get(key);
  const changed = before !== undefined && before !== sound.url;
  app.sounds.set(key, sound.url);
  const seconds = (Math.round(sound.seconds * 10) / 10).toLocaleString(app.lang === 'sv' ? 'sv-SE' : 'en-GB');
  const line = el('p', { class: 'small sound' }, document.createTextNode(ui(wordKey, { seconds })));
  if (sound.plays === false) line.append(' (' + ui('notPlayed') + ')');
  if (changed) line.append(' ', el('strong', { class: 'new', text: ui('soundNew') }));
  box.append(line, el('audio', { controls: true, preload: 'none', src: sound.url, 'aria-label': ui(wordKey, { seconds }) }));
}

// --- The title screen and the sounds of the whole content.

function renderTitle() {
  const c = app.content, title = c.title;
  const img = $('title-image');
  img.hidden = !title.image;
  if (title.image) setImage(img, title.image, ui('titleOf', { caption: title.caption || ui('noCaption') }));
  $('title-caption-now').replaceChildren(captionText(title.caption));
  $('title-findings').replaceChildren(findingsList(title.findings) || '');
  const editor = $('title-caption');
  editor.hidden = !title.photo;
  if (title.photo && !editor.firstChild)
    captionEditor(editor, 0, title.caption, (text, button) => change($('title-answer'), '/api/caption', { number: 0, text }));
  soundLine($('title-sound-now'), 'title', title.sound, 'soundTitle');
  soundLine($('confirm-sound-now'), 'confirm', c.confirmSound, 'soundConfirm');
}

function captionText(text) {
  return el('p', { class: 'caption-text' }, el('span', { class: 'small', text: ui('captionShows') + ' ' }),
            el('q', { text: text || ui('noCaption') }));
}

// --- The activities: one card each, kept by the activity's identity and updated in place.

function makeCard(id) {
  const card = { id, data: null };
  const n = () => card.data.number;
  card.li = el('li', { class: 'card activity' });
  card.heading = el('h3');
  card.image = el('img', { class: 'screen', width: 320, height: 427 });
  card.caption = el('div');
  card.sound = el('div', { class: 'sound-box' });
  card.findings = el('div');
  card.answer = el('p', { class: 'answer', hidden: true });
  const editorBox = el('div', { class: 'caption-editor', hidden: true });
  const voiceBox = el('div', { class: 'recorder', hidden: true });
  card.editorBox = editorBox;
  card.voiceBox = voiceBox;
  const act = (path, body) => change(card.answer, path, body, card.id);
  const toggle = (box, open) => e => {
    const opening = box.hidden;
    box.hidden = !opening;
    e.currentTarget.setAttribute('aria-expanded', String(opening));
    if (opening) open();
  };
  card.captionButton = el('button', { type: 'button', 'aria-expanded': 'false', text: ui('caption'),
    onclick: toggle(editorBox, () => captionEditor(editorBox, n(), card.data.caption,
                                                   text => act('/api/caption', { number: n(), text }))) });
  const move = to => act('/api/move', { from: n(), to });
  card.up = el('button', { type: 'button', class: 'change move', text: ui('moveUp'), onclick: () => move(n() - 1) });
  card.down = el('button', { type: 'button', class: 'change move', text: ui('moveDown'), onclick: () => move(n() + 1) });
  card.moveTo = el('select', { class: 'change move move-to' });
  card.moveTo.addEventListener('change', () => {
    const to = Number(card.moveTo.value);
    card.moveTo.value = '';
    if (to) move(to);
  });
  card.voiceButton = el('button', { type: 'button', 'aria-expanded': 'false', text: ui('voice'),
    onclick: toggle(voiceBox, () => {
      const voice = recorder(voiceBox, true, card.answer);
      voiceBox.append(el('button', { type: 'button', class: 'change', text: ui('saveVoice'), onclick: () => {
        if (!voice.blob()) { answer(card.answer, said('no-recording'), true); return; }
        const form = new FormData();
        form.append('for', String(n()));
        form.append('kind', voice.kind());
        form.append('voice', voice.blob(), 'voice');
        act('/api/sound', form).then(ok => { if (ok) { voiceBox.hidden = true; card.voiceButton.setAttribute('aria-expanded', 'false'); } });
      } }));
    }) });
  card.remove = el('button', { type: 'button', class: 'danger change', text: ui('remove'), onclick: async () => {
    if (await askRemove(card)) act('/api/remove', { number: n() });
  } });
  card.moveToLabel = el('label', { class: 'visually-hidden', text: ui('moveTo') });
  card.li.append(card.heading, card.image, card.caption, card.sound, card.findings,
    el('div', { class: 'actions' }, card.captionButton, card.up, card.down, card.moveToLabel, card.moveTo, card.voiceButton,
       ...photoPicker('replace-' + id, ui('replacePhoto'), f => {
         const form = new FormData();
         form.append('number', String(n()));
         form.append('photo', f, 'photo');
         act('/api/activity/photo', form);
       }), card.remove),
    card.answer, editorBox, voiceBox);
  return card;
}

function updateCard(card, a, count) {
  const old = card.data;
  card.data = a;
  card.li.id = 'activity-' + a.number;
  card.li.dataset.id = a.id;
  const selectId = 'move-to-' + a.id;
  card.heading.textContent = ui('activity', { n: a.number });
  if (a.image) setImage(card.image, a.image, ui('screenOf', { n: a.number, caption: a.caption || ui('noCaption') }));
  card.image.hidden = !a.image;
  if (!old || old.caption !== a.caption) card.caption.replaceChildren(captionText(a.caption));
  soundLine(card.sound, a.id, a.sound, a.sound && a.sound.kind === 'L' ? 'soundL' : 'soundB');
  card.findings.replaceChildren(findingsList(a.findings) || '');
  card.up.dataset.off = String(a.number === 1);
  card.down.dataset.off = String(a.number === count);
  card.up.disabled = app.saving || a.number === 1;
  card.down.disabled = app.saving || a.number === count;
  // Any place in two taps: the list, then the place.
  if (!old || old.number !== a.number || card.count !== count) {
    card.count = count;
    card.moveTo.id = selectId;
    card.moveToLabel.htmlFor = selectId;
    const options = [el('option', { value: '', text: ui('moveTo') })];
    for (let p = 1; p <= count; p++) {
      if (p === a.number) continue;
      const label = p === 1 ? ui('placeFirst') : p === count ? ui('placeLast') : ui('place', { n: p });
      options.push(el('option', { value: String(p), text: label }));
    }
    card.moveTo.replaceChildren(...options);
    card.moveTo.dataset.off = String(count < 2);
    card.moveTo.disabled = app.saving || count < 2;
  }
}

function renderActivities() {
  const list = $('activities');
  const acts = app.content.activities;
  const seen = new Set();
  const empty = $('no-activities');
  empty.hidden = acts.length > 0;
  acts.forEach((a, i) => {
    let card = app.cards.get(a.id);
    if (!card) { card = makeCard(a.id); app.cards.set(a.id, card); card.fresh = app.loaded; }
    updateCard(card, a, acts.length);
    seen.add(a.id);
    const at = list.children[i];
    if (at !== card.li) {
      const focused = card.li.contains(document.activeElement) ? document.activeElement : null;
      list.insertBefore(card.li, at || null);
      if (focused) focused.focus({ preventScroll: true });
    }
  });
  for (const [id, card] of app.cards)
    if (!seen.has(id)) { card.li.remove(); app.cards.delete(id); }
}

// Removal asks with the card's picture and caption.
function askRemove(card) {
  const dialog = $('remove-dialog');
  const img = $('remove-image');
  img.src = card.data.image || '';
  img.alt = ui('screenOf', { n: card.data.number, caption: card.data.caption || ui('noCaption') });
  $('remove-caption').textContent = card.data.caption || ui('noCaption');
  $('remove-heading').textContent = ui('confirmRemove');
  return new Promise(resolve => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
    dialog.returnValue = '';
    dialog.showModal();
    $('remove-no').focus();
  });
}

function render() {
  const c = app.content;
  const undo = $('undo'), redo = $('redo');
  undo.dataset.off = String(!c.canUndo);
  undo.disabled = app.saving || !c.canUndo;
  redo.hidden = c.canRedo === undefined;
  redo.dataset.off = String(!c.canRedo);
  redo.disabled = app.saving || !c.canRedo;
  const general = $('findings');
  general.replaceChildren(...(findingsList(c.findings) ? findingsList(c.findings).children : []));
  if (!c.readable) general.append(el('li', { class: 'problem', text: said('unreadable') }));
  renderTitle();
  renderActivities();
}

async function load() {
  const res = await fetch('/api/state', { credentials: 'same-origin', cache: 'no-store' });
  let a = {};
  try { a = await res.json(); } catch (e) { /* below */ }
  if (!res.ok) { answer($('page-answer'), said(a.code || 'not-saved', a.values), true); throw new Refused(a.code, a.values, res.status); }
  app.content = a;
  app.csrf = a.csrf;
  app.version = a.version;
  render();
  app.loaded = true;
}

// --- The form for a new activity: its photo shown as the device will show it before it is added.

function startAddForm() {
  const form = $('add-form');
  const where = $('add-answer');
  let photo = null, asked = 0;
  const preview = $('add-preview');
  const showPreview = async () => {
    if (!photo) return;
    const mine = ++asked;
    const body = new FormData();
    body.append('photo', photo, 'photo');
    body.append('fit', document.querySelector('input[name=fit]:checked').value);
    body.append('caption', addCaption.value());
    try {
      const a = await send('/api/preview-photo', body);
      if (mine !== asked) return;
      preview.src = a.image;
      preview.alt = ui('photoPreview');
      preview.hidden = false;
      $('add-preview-label').hidden = false;
    } catch (e) {
      if (mine !== asked) return;
      if (e.code === 'busy') setTimeout(() => { if (mine === asked) showPreview(); }, 500);
      else answer(where, said(e.code, e.values), true);
    }
  };
  for (const id of ['add-camera', 'add-file']) {
    const input = $(id);
    input.addEventListener('change', () => {
      if (!input.files[0]) return;
      photo = input.files[0];
      answer(where, '');
      showPreview();
    });
  }
  for (const r of document.querySelectorAll('input[name=fit]')) r.addEventListener('change', showPreview);
  const addCaption = captionEditor($('add-caption'), -1, '', null);
  const addVoice = recorder($('add-voice'), true, where);
  form.addEventListener('submit', async e => {
    e.preventDefault();
    if (!photo) { answer(where, said('no-photo'), true); return; }
    const body = new FormData();
    body.append('photo', photo, 'photo');
    body.append('caption', addCaption.value());
    body.append('fit', document.querySelector('input[name=fit]:checked').value);
    if (addVoice.blob()) { body.append('voice', addVoice.blob(), 'voice'); body.append('kind', addVoice.kind()); }
    const before = new Set(app.cards.keys());
    if (await change(where, '/api/activity', body)) {
      photo = null;
      ++asked;
      preview.hidden = true;
      $('add-preview-label').hidden = true;
      addCaption.reset();
      addVoice.clear();
      form.reset();
      // The new card: scrolled into view and marked.
      for (const [id, card] of app.cards)
        if (!before.has(id)) {
          card.li.classList.add('new');
          answer(card.answer, said('added'));
          card.li.scrollIntoView({ block: 'center' });
          card.heading.setAttribute('tabindex', '-1');
          card.heading.focus({ preventScroll: true });
        }
    }
  });
}

function startSounds() {
  const saveSound = (which, r, button, where) => () => {
    if (!r.blob()) { answer(where, said('no-recording'), true); return; }
    const form = new FormData();
    form.append('for', which);
    form.append('voice', r.blob(), 'voice');
    change(where, '/api/sound', form).then(ok => ok && r.clear());
  };
  const titleVoice = recorder($('title-voice'), false, $('title-sound-answer'));
  const confirmVoice = recorder($('confirm-voice'), false, $('confirm-sound-answer'));
  $('title-sound-save').addEventListener('click', saveSound('title', titleVoice, $('title-sound-save'), $('title-sound-answer')));
  $('confirm-sound-save').addEventListener('click', saveSound('confirm', confirmVoice, $('confirm-sound-save'), $('confirm-sound-answer')));
  $('clear').addEventListener('click', () => { if (confirm(ui('confirmClear'))) change($('clear-answer'), '/api/clear', {}); });
}

function startTitle() {
  const [label, input] = photoPicker('title-photo', ui('setTitlePhoto'), f => {
    const form = new FormData();
    form.append('number', 'title');
    form.append('photo', f, 'photo');
    change($('title-answer'), '/api/activity/photo', form);
  });
  $('title-photo-box').replaceChildren(label, input);
}

// A moved card stays under the finger: the page scrolls by as much as the card moved.
function keepUnderFinger() {
  const mark = e => {
    const li = e.target.closest('li.activity');
    if (li && e.target.closest('.move')) app.anchor = { li, top: li.getBoundingClientRect().top };
  };
  $('activities').addEventListener('click', mark, true);
  $('activities').addEventListener('change', mark, true);
  new MutationObserver(() => {
    const a = app.anchor;
    if (!a || !document.contains(a.li)) return;
    const now = a.li.getBoundingClientRect().top;
    if (Math.abs(now - a.top) > 1) window.scrollBy(0, now - a.top);
  }).observe($('activities'), { childList: true });
}

function start() {
  $('no-recording').hidden = app.canRecord;
  $('undo').addEventListener('click', () => change($('page-answer'), '/api/undo', {}));
  $('redo').addEventListener('click', () => change($('page-answer'), '/api/redo', {}));
  $('remove-yes').addEventListener('click', () => $('remove-dialog').close('yes'));
  $('remove-no').addEventListener('click', () => $('remove-dialog').close('no'));
  startTitle();
  startAddForm();
  startSounds();
  keepUnderFinger();
  load().catch(() => {});
}

wordStatic();
if ($('activities')) start();
