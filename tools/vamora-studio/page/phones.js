// The phones paired with the device: listed, one more added from here with a one-time QR code,
// any of them removed, which ends its sessions at once; and logging out of this one.
'use strict';

const phoneWords = {
  en: {
    phones: 'Phones', add: 'Add a phone', scan: 'Scan this code with the new phone\'s camera, or open {address} on it and type the code:',
    valid: 'The code works once, for {minutes} minutes.', paired: 'paired', lastUsed: 'last used', thisPhone: '(this phone)',
    remove: 'Remove', confirmRemove: 'Remove {name}? It can no longer see or change the content.', logout: 'Log out'
  },
  sv: {
    phones: 'Telefoner', add: 'Lägg till en telefon', scan: 'Skanna koden med den nya telefonens kamera, eller öppna {address} på den och skriv koden:',
    valid: 'Koden fungerar en gång, i {minutes} minuter.', paired: 'ihopparad', lastUsed: 'senast använd', thisPhone: '(den här telefonen)',
    remove: 'Ta bort', confirmRemove: 'Ta bort {name}? Den kan då inte längre se eller ändra innehållet.', logout: 'Logga ut'
  }
};
const phoneLang = (navigator.languages || [navigator.language || 'en']).some(l => /^sv\b/i.test(l)) ? 'sv' : 'en';
const pw = (key, values) => (phoneWords[phoneLang][key] || phoneWords.en[key] || key)
  .replace(/\{(\w+)\}/g, (_, k) => (values && values[k] !== undefined ? values[k] : ''));

let phoneCsrf = '';

function phoneSay(text) {
  const s = document.getElementById('phones-status');
  s.textContent = text;
  s.hidden = !text;
}

async function phonePost(path, body) {
  const res = await fetch(path, {
    method: 'POST', credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json', 'X-Vamora-CSRF': phoneCsrf }, body: JSON.stringify(body || {})
  });
  let answer = {};
  try { answer = await res.json(); } catch (e) { /* worded below */ }
  // The studio's codes are worded by the page's one table (words.js).
  if (!res.ok) throw new Error(vamoraSay(phoneLang, answer.code || 'not-saved', answer.values));
  return answer;
}

function when(seconds) {
  return new Date(seconds * 1000).toLocaleString(phoneLang === 'sv' ? 'sv-SE' : 'en-GB',
                                                { dateStyle: 'medium', timeStyle: 'short' });
}

async function loadPhones() {
  const res = await fetch('/api/phones', { credentials: 'same-origin' });
  let answer = {};
  try { answer = await res.json(); } catch (e) { /* said below */ }
  if (!res.ok) { phoneSay(vamoraSay(phoneLang, answer.code || 'not-saved', answer.values)); return; }
  phoneSay('');
  phoneCsrf = answer.csrf;
  const list = document.getElementById('phones');
  list.replaceChildren();
  for (const p of answer.phones) {
    const item = document.createElement('li');
    item.className = 'card';
    const name = document.createElement('strong');
    name.textContent = p.name + (p.thisPhone ? ' ' + pw('thisPhone') : '');
    const dates = document.createElement('p');
    dates.className = 'small';
    dates.textContent = pw('paired') + ' ' + when(p.paired) + ' · ' + pw('lastUsed') + ' ' + when(p.lastUsed);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'danger';
    remove.textContent = pw('remove');
    remove.addEventListener('click', async () => {
      if (!confirm(pw('confirmRemove', { name: p.name }))) return;
      try {
        await phonePost('/api/phones/remove', { id: p.id });
        if (p.thisPhone) { location.reload(); return; }
        loadPhones();
      } catch (e) { phoneSay(e.message); }
    });
    item.append(name, dates, remove);
    list.append(item);
  }
}

async function offerPhone() {
  try {
    const offer = await phonePost('/api/phones/offer', {});
    const box = document.getElementById('phone-offer');
    const address = offer.address.slice(0, offer.address.indexOf('#'));
    document.getElementById('phone-offer-scan').textContent = pw('scan', { address });
    const qr = document.getElementById('phone-offer-qr');
    qr.src = offer.qr;
    qr.alt = offer.address;
    document.getElementById('phone-offer-code').textContent = offer.code;
    document.getElementById('phone-offer-valid').textContent = pw('valid', { minutes: offer.minutes });
    box.hidden = false;
  } catch (e) { phoneSay(e.message); }
}

function startPhones() {
  document.getElementById('phones-heading').textContent = pw('phones');
  document.getElementById('phone-add').textContent = pw('add');
  document.getElementById('logout').textContent = pw('logout');
  document.getElementById('phone-add').addEventListener('click', offerPhone);
  document.getElementById('logout').addEventListener('click', async () => {
    try { await phonePost('/api/logout', {}); } catch (e) { /* gone either way */ }
    location.reload();
  });
  loadPhones();
}

startPhones();
