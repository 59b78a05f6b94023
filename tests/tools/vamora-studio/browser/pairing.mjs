// Pairing phones in Debian's chromium at a phone's size: the first phone opens the QR code's
// address (in Swedish) and pairs with one tap, adds a second phone (in English) that types the
// short code, and removes it, after which the second phone is shown the pairing page again.
// Screenshots are kept.
//
// Environment: STUDIO (the executable), SAMPLE (a content folder to copy), OUT (a folder for the
// screenshots).
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';

const env = name => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};
const fail = why => { throw new Error(why); };
const out = env('OUT');
fs.rmSync(out, { recursive: true, force: true });
for (const d of ['state', 'pairing']) fs.mkdirSync(path.join(out, d), { recursive: true });
fs.cpSync(env('SAMPLE'), path.join(out, 'UserData'), { recursive: true });
const cert = path.join(out, 'cert.pem'), key = path.join(out, 'key.pem');
spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
                      '-subj', '/CN=localhost', '-keyout', key, '-out', cert], { stdio: 'ignore' });

const port = await new Promise(resolve => {
  const s = net.createServer().listen(0, '127.0.0.2', () => { const p = s.address().port; s.close(() => resolve(p)); });
});
const studio = spawn(env('STUDIO'), [path.join(out, 'UserData'), '--listen', `127.0.0.2:${port}`, '--cert', cert,
                                     '--key', key, '--password-file', path.join(out, 'none'),
                                     '--state', path.join(out, 'state'), '--pairing', path.join(out, 'pairing')],
                     { stdio: 'ignore' });
// The device's name on the network, as the device side writes it, mapped to the studio's address.
fs.writeFileSync(path.join(out, 'pairing', 'name'), 'vamora-walk\n');
const origin = `https://vamora-walk.local:${port}`;

// The setup screen's offer, as it writes it.
const secret = crypto.randomBytes(32).toString('base64url');
const sha = s => crypto.createHash('sha256').update(s).digest('hex');
fs.writeFileSync(path.join(out, 'pairing', 'offer.json'),
                 JSON.stringify({ secret_sha256: sha(secret), code_sha256: sha('ABCDEFGH'),
                                  expires: Math.floor(Date.now() / 1000) + 900 }));

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--host-resolver-rules=MAP vamora-walk.local 127.0.0.2']
});
const phone = locale => browser.newContext({
  locale, viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
  ignoreHTTPSErrors: true,
  userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Mobile Safari/537.36'
});
try {
  for (let i = 0; i < 100; i++) {
    const up = await new Promise(resolve => {
      const c = net.connect(port, '127.0.0.2', () => { c.destroy(); resolve(true); }).on('error', () => resolve(false));
    });
    if (up) break;
    await new Promise(r => setTimeout(r, 100));
  }
  const first = await (await phone('sv-SE')).newPage();
  await first.goto(`${origin}/pair#${secret}`);
  if (new URL(first.url()).hash) fail('the secret stays in the address');
  if ((await first.inputValue('#pair-name')) !== 'Pixel 7') fail('the name is not taken from the browser');
  await first.screenshot({ path: path.join(out, 'pair-sv.png') });
  await first.click('#pair-submit');
  await first.waitForURL(`${origin}/`);
  await first.waitForSelector('#phones li');
  if (!fs.existsSync(path.join(out, 'pairing', 'offer.used'))) fail('the offer was not marked used');
  await first.click('#phone-add');
  await first.waitForSelector('#phone-offer:not([hidden])');
  const code = await first.textContent('#phone-offer-code');
  await first.locator('#phones-heading').scrollIntoViewIfNeeded();
  await first.screenshot({ path: path.join(out, 'add-phone-sv.png'), fullPage: false });
  await first.locator('#phone-offer').screenshot({ path: path.join(out, 'add-phone-offer-sv.png') });

  const second = await (await phone('en-GB')).newPage();
  await second.goto(`${origin}/`);
  await second.fill('#pair-name', 'Second phone');
  await second.fill('#pair-code', code.toLowerCase());
  await second.screenshot({ path: path.join(out, 'pair-code-en.png') });
  await second.click('#pair-submit');
  await second.waitForURL(`${origin}/`);
  await second.waitForSelector('#phones li:nth-child(2)');
  await second.locator('#phones-heading').scrollIntoViewIfNeeded();
  await second.screenshot({ path: path.join(out, 'phones-en.png') });

  await first.reload();
  await first.waitForSelector('#phones li:nth-child(2)');
  first.once('dialog', d => d.accept());
  await first.locator('#phones li:nth-child(2) button').click();
  await first.waitForFunction(() => document.querySelectorAll('#phones li').length === 1);
  await second.reload();
  await second.waitForSelector('#pair-form');
  await second.screenshot({ path: path.join(out, 'removed-en.png') });
  console.log('paired by the QR address, added a second phone by its code, removed it: refused at once');
} finally {
  await browser.close();
  studio.kill('SIGTERM');
}
