// The studio's page: what the device shows, and the caregiver's changes, each sent to the studio,
// which makes it with the content tool's own operations and draws the screens anew.
'use strict';

const words = {
  en: {
    title: 'Vamora studio', undo: 'Undo last change', titleScreen: 'Title screen', activities: 'Activities',
    add: 'Add an activity', photo: 'Photo', takePhoto: 'Take a photo', choosePhoto: 'Choose a photo',
    fitLabel: 'Fit the photo', fitWhole: 'Show it whole', fitCrop: 'Fill the place (cut the edges)',
    addButton: 'Add the activity', more: 'Sounds and the whole folder', titleSound: 'Title sound',
    confirmSound: 'Confirmation sound', saveSound: 'Save the sound', clearHeading: 'Start afresh',
    clear: 'Clear all content', caption: 'Caption', captionShows: 'The caption shows:', noCaption: '(no caption)',
    saveCaption: 'Save the caption', preview: 'How the device will show it', wontShow: 'This caption will not show whole:',
    record: 'Record', stop: 'Stop', uploadVoice: 'Or choose a recording', voice: 'Voice',
    kindB: 'Activity sound (B)', kindL: 'Alternative sound (L)', recorded: 'Recorded: listen before saving.',
    noRecording: 'Recording with the microphone works only over HTTPS or on this computer\'s own address. Choose a recording file instead.',
    moveUp: 'Move up', moveDown: 'Move down', remove: 'Remove', replacePhoto: 'Replace the photo',
    saveVoice: 'Save the voice', activity: 'Activity', sound: 'Sound:', none: 'none', notPlayed: '(not played)',
    screenOf: 'The device\'s screen for', titleOf: 'The device\'s title screen', confirmRemove: 'Remove activity',
    confirmClear: 'Remove every photo, caption and sound from the folder? Undo brings them back.',
    saving: 'Saving…', done: 'Done.', nothing: 'There are no activities yet.', choosePhotoFirst: 'Choose or take a photo first.',
    micRefused: 'The microphone cannot be used: ', photoChosen: 'Chosen: ', setTitlePhoto: 'Replace the title photo',
    problem: 'Problem', note: 'Note'
  },
  sv: {
    title: 'Vamora studio', undo: 'Ångra senaste ändringen', titleScreen: 'Startbilden', activities: 'Aktiviteter',
    add: 'Lägg till en aktivitet', photo: 'Foto', takePhoto: 'Ta ett foto', choosePhoto: 'Välj ett foto',
    fitLabel: 'Passa in fotot', fitWhole: 'Visa det helt', fitCrop: 'Fyll platsen (kanterna skärs bort)',
    addButton: 'Lägg till aktiviteten', more: 'Ljud och hela mappen', titleSound: 'Startljud',
    confirmSound: 'Bekräftelseljud', saveSound: 'Spara ljudet', clearHeading: 'Börja om',
    clear: 'Töm allt innehåll', caption: 'Bildtext', captionShows: 'Bildtexten visar:', noCaption: '(ingen bildtext)',
    saveCaption: 'Spara bildtexten', preview: 'Så visar enheten den', wontShow: 'Den här bildtexten syns inte hel:',
    record: 'Spela in', stop: 'Stoppa', uploadVoice: 'Eller välj en inspelning', voice: 'Röst',
    kindB: 'Aktivitetens ljud (B)', kindL: 'Reservljud (L)', recorded: 'Inspelat: lyssna innan du sparar.',
    noRecording: 'Inspelning med mikrofonen fungerar bara över HTTPS eller på den här datorns egen adress. Välj en inspelad fil i stället.',
    moveUp: 'Flytta upp', moveDown: 'Flytta ner', remove: 'Ta bort', replacePhoto: 'Byt foto',
    saveVoice: 'Spara rösten', activity: 'Aktivitet', sound: 'Ljud:', none: 'inget', notPlayed: '(spelas inte)',
    screenOf: 'Enhetens skärm för', titleOf: 'Enhetens startbild', confirmRemove: 'Ta bort aktivitet',
    confirmClear: 'Ta bort alla foton, bildtexter och ljud ur mappen? Ångra tar tillbaka dem.',
    saving: 'Sparar…', done: 'Klart.', nothing: 'Det finns inga aktiviteter än.', choosePhotoFirst: 'Välj eller ta ett foto först.',
    micRefused: 'Mikrofonen kan inte användas: ', photoChosen: 'Valt: ', setTitlePhoto: 'Byt startbildens foto',
    problem: 'Problem', note: 'Obs'
  }
};
const lang = (navigator.languages || [navigator.language || 'en']).some(l => /^sv\b/i.test(l)) ? 'sv' : 'en';
const t = key => words[lang][key] || words.en[key] || key;
document.documentElement.lang = lang;

let state = null;
const canRecord = window.isSecureContext && !!(navigator.mediaDevices && navigator.mediaDevices.getUserMedia) &&
                  typeof MediaRecorder !== 'undefined';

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

function say(text, bad) {
  const s = document.getElementById('status');
  s.textContent = text;
  s.className = bad ? 'refusal' : '';
}

async function send(path, body) {
  const headers = { 'X-Vamora-CSRF': state ? state.csrf : '' };
  let payload = body;
  if (!(body instanceof FormData)) {
    headers['Content-Type'] = 'application/json';
    payload = JSON.stringify(body || {});
  }
  const res = await fetch(path, { method: 'POST', headers, body: payload, credentials: 'same-origin' });
  let answer = {};
  try { answer = await res.json(); } catch (e) { answer = { error: res.status + ' ' + res.statusText }; }
  if (!res.ok) throw new Error(answer.error || res.statusText);
  return answer;
}

// A change: said while it runs, its refusal shown in the studio's words, the screens drawn anew.
async function change(path, body) {
  say(t('saving'));
  try {
    await send(path, body);
    await load();
    say(t('done'));
    return true;
  } catch (e) {
    say(e.message, true);
    return false;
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

function recorder(container, withKind) {
  container.replaceChildren();
  let blob = null;
  const id = container.id;
  const audio = el('audio', { controls: true, hidden: true });
  const note = el('p', { class: 'small', 'aria-live': 'polite' });
  const button = el('button', { type: 'button', class: 'record', text: t('record') });
  const file = el('input', { type: 'file', id: id + '-file', class: 'visually-hidden',
                             accept: 'audio/*,.wav,.ogg,.oga,.opus,.flac,.mp3' });
  let media = null, chunks = [];
  const show = b => {
    blob = b;
    audio.src = URL.createObjectURL(b);
    audio.hidden = false;
    note.textContent = t('recorded');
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
        button.textContent = t('record');
        button.setAttribute('aria-pressed', 'false');
        const recorded = new Blob(chunks, { type: media.mimeType });
        const ctx = new (window.AudioContext || window.webkitAudioContext)();
        try { show(wavOf(await ctx.decodeAudioData(await recorded.arrayBuffer()))); }
        catch (e) { say(e.message, true); }
        finally { ctx.close(); }
      };
      media.start();
      button.textContent = t('stop');
      button.setAttribute('aria-pressed', 'true');
    } catch (e) {
      say(t('micRefused') + e.message, true);
    }
  });
  file.addEventListener('change', () => { if (file.files[0]) show(file.files[0]); });
  const kind = withKind ? el('select', { id: id + '-kind', 'aria-label': t('voice') },
                             el('option', { value: 'B', text: t('kindB') }), el('option', { value: 'L', text: t('kindL') }))
                        : null;
  for (const part of [el('p', { class: 'label', text: t('voice') }), canRecord ? button : null,
                      el('label', { class: 'button', for: id + '-file', text: t('uploadVoice') }), file, audio, note, kind])
    if (part) container.append(part);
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
  const image = el('img', { class: 'screen small-screen', alt: '', hidden: true });
  const warn = el('p', { class: 'refusal', role: 'alert', hidden: true });
  let timer = null, asked = 0;
  const preview = async () => {
    const mine = ++asked;
    try {
      const answer = await send('/api/preview-caption', { number, text: area.value });
      if (mine !== asked) return;
      image.src = answer.image;
      image.alt = t('preview') + ': ' + area.value;
      image.hidden = false;
      warn.hidden = !answer.wontShow;
      warn.textContent = answer.wontShow ? t('wontShow') + ' ' + answer.wontShow : '';
    } catch (e) { /* the preview is a help; the save says why */ }
  };
  area.addEventListener('input', () => { clearTimeout(timer); timer = setTimeout(preview, 250); });
  container.append(el('label', { for: id, text: t('caption') }), area,
                   el('p', { class: 'small', text: t('preview') }), image, warn);
  if (onSave) container.append(el('button', { type: 'button', text: t('saveCaption'), onclick: () => onSave(area.value) }));
  return { value: () => area.value, warn: () => !warn.hidden,
           reset: () => { clearTimeout(timer); ++asked; area.value = ''; image.hidden = true; warn.hidden = true; } };
}

function findingsList(list) {
  const ul = el('ul', { class: 'findings' });
  for (const f of list || [])
    ul.append(el('li', { class: f.level }, el('strong', { text: (f.level === 'problem' ? t('problem') : t('note')) + ': ' }),
                 document.createTextNode(f.message)));
  return list && list.length ? ul : null;
}

function photoPicker(id, label, onFile) {
  const input = el('input', { type: 'file', id, class: 'visually-hidden',
                              accept: 'image/jpeg,image/png,image/heic,image/heif,.heic,.heif,.jpg,.jpeg,.png' });
  input.addEventListener('change', () => { if (input.files[0]) onFile(input.files[0]); });
  return [el('label', { class: 'button', for: id, text: label }), input];
}

function captionText(text) {
  return el('p', { class: 'caption-text' }, el('span', { class: 'small', text: t('captionShows') + ' ' }),
            el('q', { text: text || t('noCaption') }));
}

function soundText(file, plays) {
  return t('sound') + ' ' + (file ? file + (plays ? '' : ' ' + t('notPlayed')) : t('none'));
}

function renderTitle() {
  const card = document.getElementById('title-card');
  card.replaceChildren();
  const title = state.title;
  if (title.image) card.append(el('img', { class: 'screen', src: title.image, alt: t('titleOf') + '. ' + (title.caption || '') }));
  card.append(captionText(title.caption));
  card.append(findingsList(title.findings) || '');
  const editor = el('div', { class: 'caption-editor', id: 'title-caption' });
  card.append(editor);
  if (title.photo) captionEditor(editor, 0, title.caption, text => change('/api/caption', { number: 0, text }));
  card.append(...photoPicker('title-photo', t('setTitlePhoto'), f => {
    const form = new FormData();
    form.append('number', 'title');
    form.append('photo', f, 'photo');
    change('/api/activity/photo', form);
  }));
}

function renderActivities() {
  const list = document.getElementById('activities');
  list.replaceChildren();
  if (!state.activities.length) list.append(el('li', { class: 'small', text: t('nothing') }));
  const count = state.activities.length;
  for (const a of state.activities) {
    const n = a.number;
    const editorBox = el('div', { class: 'caption-editor', id: 'caption-' + n, hidden: true });
    const voiceBox = el('div', { class: 'recorder', id: 'voice-' + n, hidden: true });
    let voice = null;
    const li = el('li', { class: 'card activity', id: 'activity-' + n },
      el('h3', { text: t('activity') + ' ' + n }),
      a.image ? el('img', { class: 'screen', src: a.image, alt: t('screenOf') + ' ' + t('activity').toLowerCase() + ' ' + n + '. ' + (a.caption || '') }) : null,
      captionText(a.caption),
      el('p', { class: 'small', text: soundText(a.sound, a.soundPlays) }),
      findingsList(a.findings),
      el('div', { class: 'actions' },
        el('button', { type: 'button', text: t('caption'), 'aria-expanded': 'false', onclick: e => {
          const open = editorBox.hidden;
          editorBox.hidden = !open;
          e.target.setAttribute('aria-expanded', String(open));
          if (open) captionEditor(editorBox, n, a.caption, text => change('/api/caption', { number: n, text }));
        } }),
        el('button', { type: 'button', text: t('moveUp'), disabled: n === 1, onclick: () => change('/api/move', { from: n, to: n - 1 }) }),
        el('button', { type: 'button', text: t('moveDown'), disabled: n === count, onclick: () => change('/api/move', { from: n, to: n + 1 }) }),
        el('button', { type: 'button', text: t('voice'), 'aria-expanded': 'false', onclick: e => {
          const open = voiceBox.hidden;
          voiceBox.hidden = !open;
          e.target.setAttribute('aria-expanded', String(open));
          if (open) {
            voice = recorder(voiceBox, true);
            voiceBox.append(el('button', { type: 'button', text: t('saveVoice'), onclick: () => {
              if (!voice.blob()) return;
              const form = new FormData();
              form.append('for', String(n));
              form.append('kind', voice.kind());
              form.append('voice', voice.blob(), 'voice');
              change('/api/sound', form);
            } }));
          }
        } }),
        ...photoPicker('replace-' + n, t('replacePhoto'), f => {
          const form = new FormData();
          form.append('number', String(n));
          form.append('photo', f, 'photo');
          change('/api/activity/photo', form);
        }),
        el('button', { type: 'button', class: 'danger', text: t('remove'), onclick: () => {
          if (confirm(t('confirmRemove') + ' ' + n + '?')) change('/api/remove', { number: n });
        } })),
      editorBox, voiceBox);
    list.append(li);
  }
}

function render() {
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = t(e.dataset.t);
  document.getElementById('undo').disabled = !state.canUndo;
  const general = document.getElementById('findings');
  general.replaceChildren();
  for (const f of state.findings) general.append(el('li', { class: f.level, text: f.message }));
  if (!state.readable) general.append(el('li', { class: 'problem', text: state.why }));
  document.getElementById('title-sound-now').textContent = soundText(state.title.sound, state.title.soundPlays);
  document.getElementById('confirm-sound-now').textContent = soundText(state.confirmSound, state.confirmPlays);
  renderTitle();
  renderActivities();
}

async function load() {
  const res = await fetch('/api/state', { credentials: 'same-origin' });
  const answer = await res.json();
  if (!res.ok) { say(answer.error, true); return; }
  state = answer;
  render();
}

function start() {
  document.getElementById('no-recording').hidden = canRecord;
  let photo = null;
  const chosen = document.getElementById('add-photo-name');
  for (const id of ['add-camera', 'add-file']) {
    const input = document.getElementById(id);
    input.addEventListener('change', () => {
      if (!input.files[0]) return;
      photo = input.files[0];
      chosen.textContent = t('photoChosen') + photo.name;
    });
  }
  const addCaption = captionEditor(document.getElementById('add-caption'), -1, '', null);
  const addVoice = recorder(document.getElementById('add-voice'), true);
  document.getElementById('add-form').addEventListener('submit', async e => {
    e.preventDefault();
    if (!photo) { say(t('choosePhotoFirst'), true); return; }
    const form = new FormData();
    form.append('photo', photo, 'photo');
    form.append('caption', addCaption.value());
    form.append('fit', document.querySelector('input[name=fit]:checked').value);
    if (addVoice.blob()) { form.append('voice', addVoice.blob(), 'voice'); form.append('kind', addVoice.kind()); }
    if (await change('/api/activity', form)) {
      photo = null;
      chosen.textContent = '';
      addCaption.reset();
      addVoice.clear();
      e.target.reset();
    }
  });
  const titleVoice = recorder(document.getElementById('title-voice'), false);
  const confirmVoice = recorder(document.getElementById('confirm-voice'), false);
  const saveSound = (which, r) => () => {
    if (!r.blob()) return;
    const form = new FormData();
    form.append('for', which);
    form.append('voice', r.blob(), 'voice');
    change('/api/sound', form).then(ok => ok && r.clear());
  };
  document.getElementById('title-sound-save').addEventListener('click', saveSound('title', titleVoice));
  document.getElementById('confirm-sound-save').addEventListener('click', saveSound('confirm', confirmVoice));
  document.getElementById('undo').addEventListener('click', () => change('/api/undo', {}));
  document.getElementById('clear').addEventListener('click', () => { if (confirm(t('confirmClear'))) change('/api/clear', {}); });
  load();
}

start();
