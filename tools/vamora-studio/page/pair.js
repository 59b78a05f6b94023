// Pairing this phone: the secret comes in the address's fragment (from the device's QR code),
// which never reaches the server's logs; without one, the short code shown beside it is typed.
'use strict';

const pairWords = {
  en: {
    intro: 'Tap the button to pair this phone with the device. It then shows and changes the device\'s content.',
    introCode: 'Type the short code shown on the device\'s screen under the QR code.',
    name: 'A name for this phone', code: 'Code', pair: 'Pair this phone', pairing: 'Pairing…',
    phone: 'Phone',
    failed: 'The device did not answer. Check that the phone is on the same network and try again.'
  },
  sv: {
    intro: 'Tryck på knappen för att para ihop telefonen med enheten. Sedan visar och ändrar den enhetens innehåll.',
    introCode: 'Skriv den korta koden som syns under QR-koden på enhetens skärm.',
    name: 'Ett namn på den här telefonen', code: 'Kod', pair: 'Para ihop telefonen', pairing: 'Parar ihop…',
    phone: 'Telefon',
    failed: 'Enheten svarade inte. Kontrollera att telefonen är på samma nätverk och försök igen.'
  }
};
const pairLang = (navigator.languages || [navigator.language || 'en']).some(l => /^sv\b/i.test(l)) ? 'sv' : 'en';
const pt = (key, values) => (pairWords[pairLang][key] || pairWords.en[key] || key)
  .replace(/\{(\w+)\}/g, (_, k) => (values && values[k] !== undefined ? values[k] : ''));
document.documentElement.lang = pairLang;

// A name a caregiver recognises in the list of phones: the kind of phone, as its browser tells.
function defaultName() {
  const ua = navigator.userAgent;
  const model = (ua.match(/Android [\d.]+; ([^;)]+?)(?: Build|\))/) || [])[1];
  if (/iPhone/.test(ua)) return 'iPhone';
  if (/iPad/.test(ua)) return 'iPad';
  if (model && !/^K$/.test(model)) return model.trim();
  if (/Android/.test(ua)) return 'Android';
  return pt('phone');
}

async function pair(body) {
  const status = document.getElementById('pair-status');
  status.textContent = pt('pairing');
  status.className = '';
  try {
    const res = await fetch('/api/pair', {
      method: 'POST', credentials: 'same-origin', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body)
    });
    if (res.ok) { location.replace('/'); return; }
    let answer = {};
    try { answer = await res.json(); } catch (e) { /* worded below */ }
    // The studio's codes are worded by the page's one table (words.js).
    status.textContent = answer.code ? vamoraSay(pairLang, answer.code, answer.values) : pt('failed');
  } catch (e) {
    status.textContent = pt('failed');
  }
  status.className = 'refusal';
  document.getElementById('pair-code-box').hidden = false;
  document.getElementById('pair-intro').textContent = pt('introCode');
}

function start() {
  const secret = location.hash.slice(1);
  // The secret is taken out of the address at once, so it is in no history or bookmark.
  if (secret) history.replaceState(null, '', '/pair');
  document.getElementById('pair-intro').textContent = secret ? pt('intro') : pt('introCode');
  document.getElementById('pair-name-label').textContent = pt('name');
  document.getElementById('pair-code-label').textContent = pt('code');
  document.getElementById('pair-submit').textContent = pt('pair');
  document.getElementById('pair-code-box').hidden = !!secret;
  const name = document.getElementById('pair-name');
  name.value = defaultName();
  let used = false;
  document.getElementById('pair-form').addEventListener('submit', e => {
    e.preventDefault();
    const code = document.getElementById('pair-code').value;
    if (secret && !used) { used = true; pair({ secret, name: name.value }); }
    else pair({ code, name: name.value });
  });
  // From the QR code nothing is typed: the name is offered, and one tap pairs.
  document.getElementById('pair-submit').focus();
}

start();
