// A caregiver's visit to vamora-studio in Debian's chromium, on a phone of 390 x 844, in Swedish
// and then in English: activities added (a JPEG turned by EXIF and a HEIC, their photos shown as
// the device will show them first, a voice recorded from the fake microphone), the last moved
// first in two taps, a saved sound played, a caption changed (one image fetched), a stale tab
// refused, undo, change, undo. The page never shows a file name, or English on the Swedish page;
// axe-core finds nothing; the program's own frames equal the page's images. Screenshots are kept.
//
// Environment: STUDIO, CONTENT, TESTS (the executables), SAMPLE (a content folder to copy),
// FIXTURES (turned.jpg, photo.heic, voice.wav), OUT (a folder for the screenshots and the times).
import { spawn, spawnSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const env = name => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};
const out = env('OUT');
fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
const folder = path.join(out, 'UserData');
fs.cpSync(env('SAMPLE'), folder, { recursive: true });
const fixtures = env('FIXTURES');

const steps = [];
let last = performance.now();
const step = what => {
  const now = performance.now();
  steps.push({ step: what, ms: Math.round(now - last) });
  console.log(`${String(Math.round(now - last)).padStart(6)} ms  ${what}`);
  last = now;
};
const fail = why => { throw new Error(why); };
const visible = dir => fs.readdirSync(dir).filter(n => !n.startsWith('.')).sort()
  .map(n => n + ':' + createHash('sha256').update(fs.readFileSync(path.join(dir, n))).digest('hex')).join(' ');

const studio = spawn(env('STUDIO'), [folder, '--listen', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'pipe'] });
studio.stderr.on('data', () => {});
const address = await new Promise((resolve, reject) => {
  createInterface({ input: studio.stdout }).once('line', resolve);
  studio.once('exit', code => reject(new Error(`vamora-studio ended with ${code}`)));
});
step('the studio printed its address');

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run', '--disable-default-apps', '--use-fake-ui-for-media-stream',
         '--use-fake-device-for-media-stream', '--autoplay-policy=no-user-gesture-required',
         `--use-file-for-fake-audio-capture=${path.join(fixtures, 'voice.wav')}`]
});
// What a caregiver must never read on the page, and English words on the Swedish page.
const technical = [/\.(txt|jpe?g|png|wav|heic)\b/i, /\b[BL]\d{5}\b/, /TitlePhoto|TitleSound/, /UTF-?8|1252/, /pixel/i,
                   /--\w/, /\(B\)|\(L\)/];
const english = /\b(the|and|Undo|Done|Remove|Caption|Activity|Sound|photo|Save|Wrong|nothing)\b/;
const readable = async (page, swedish) => {
  const text = await page.evaluate(() => document.body.innerText + ' ' +
    [...document.querySelectorAll('[alt],[aria-label]')].map(e => e.getAttribute('alt') || e.getAttribute('aria-label')).join(' '));
  for (const bad of technical) if (bad.test(text)) fail(`the page shows ${bad}: ${text.match(bad)[0]}`);
  const words = text.replace(/Vamora studio/g, '');
  if (swedish && english.test(words)) fail(`English on the Swedish page: ${words.match(english)[0]}`);
};
const axe = async (page, what) => {
  await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  fs.writeFileSync(path.join(out, `axe-${what}.json`), JSON.stringify(result.violations, null, 1));
  if (result.violations.length)
    fail(`axe-core (${what}): ` + result.violations.map(v => `${v.impact} ${v.id} (${v.nodes.length}): ` +
                                                           v.nodes.map(n => n.target.join(' ')).slice(0, 3).join(', ')).join('; '));
};

try {
  // axe-core is put into the page by the test: the page's own policy lets in its own script only.
  const phone = { viewport: { width: 390, height: 844 }, bypassCSP: true, hasTouch: true, isMobile: true };
  const context = await browser.newContext({ locale: 'sv-SE', ...phone });
  const page = await context.newPage();
  page.on('dialog', d => d.accept());
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  const answerOf = sel => page.locator(sel).textContent();
  // A change done: the answer at the card or form that asked is the studio's "done" words.
  const waitAnswer = async sel => {
    await page.waitForFunction(s => { const e = document.querySelector(s);
                                      return e && /answer (done|refusal)/.test(e.className) && !e.hidden; }, sel,
                               { timeout: 60000 });
    if ((await page.locator(sel).getAttribute('class')).includes('refusal')) fail(`refused at ${sel}: ${await answerOf(sel)}`);
    return answerOf(sel);
  };
  const cards = () => page.locator('#activities > li.activity').count();
  const captionOf = n => page.locator(`#activities > li.activity:nth-child(${n}) q`).textContent();

  await page.goto(address);
  await page.locator('#activities > li.activity').first().waitFor();
  if (new URL(page.url()).search) fail('the token stayed in the address: ' + page.url());
  if ((await page.locator('h2#add-heading').textContent()) !== 'Lägg till en aktivitet') fail('the page is not in Swedish');
  await readable(page, true);
  step(`opened the printed address: ${await cards()} activities, Swedish, no file names`);

  // The printed address again, in another browser on this machine: it still lets in.
  const other = await browser.newContext({ locale: 'en-GB', ...phone });
  const english = await other.newPage();
  await english.goto(address);
  await english.locator('#activities > li.activity').first().waitFor();
  if ((await english.locator('h2#add-heading').textContent()) !== 'Add an activity') fail('the page is not in English');
  await english.goto(address);
  await english.locator('#activities > li.activity').first().waitFor();
  step('the printed address let in a second browser, twice, in English');

  // 1: a phone's JPEG held on its side, shown as the device will show it; a Swedish caption; a
  // voice recorded for two seconds. The button is off while it is saved, and the new card marked.
  await page.setInputFiles('#add-file', path.join(fixtures, 'turned.jpg'));
  await page.locator('#add-preview').waitFor({ state: 'visible' });
  const preview = await page.$eval('#add-preview', img => ({ w: img.naturalWidth, h: img.naturalHeight }));
  if (preview.w !== 480 || preview.h !== 640) fail(`the photo preview is ${preview.w} x ${preview.h}`);
  await page.fill('#add-caption-text', 'Äta glass på ön');
  await page.locator('#add-caption img').waitFor({ state: 'visible' });
  await page.locator('#add-section').screenshot({ path: path.join(out, 'phone-add-preview.png') });
  step('chose the EXIF-turned JPEG: the device\'s own drawing of it shows before it is added');
  await page.click('#add-voice button.record');
  await page.locator('#add-voice button.record[aria-pressed=true]').waitFor();
  await page.waitForTimeout(2000);
  await page.click('#add-voice button.record');
  await page.locator('#add-voice audio').waitFor({ state: 'visible' });
  await page.click('#add-submit');
  if (!(await page.$eval('#add-submit', b => b.disabled))) fail('the add button is not off while it is saved');
  await waitAnswer('#add-answer');
  if (await cards() !== 6) fail('the first activity was not added');
  const marked = page.locator('#activities > li.activity.new');
  if (await marked.count() !== 1 || !(await marked.isVisible())) fail('the new card is not marked');
  const inView = await marked.evaluate(li => { const r = li.getBoundingClientRect(); return r.top < innerHeight && r.bottom > 0; });
  if (!inView) fail('the new card is not scrolled into view');
  step('added activity 6 (JPEG, EXIF 6, caption, voice): button off while saved, the new card in view and marked');

  // 2: a HEIC, filled to its place.
  await page.setInputFiles('#add-file', path.join(fixtures, 'photo.heic'));
  await page.check('input[name=fit][value=crop]');
  await page.fill('#add-caption-text', 'Gå till förskolan');
  await page.click('#add-submit');
  await waitAnswer('#add-answer');
  if (await cards() !== 7) fail('the second activity was not added');
  step('added activity 7 (HEIC, cropped, caption)');

  // The last moved first: one tap on its "Flytta till …", one on "Först".
  await page.selectOption('#activities > li.activity:nth-child(7) select.move-to', '1');
  await waitAnswer('#activities > li.activity:nth-child(1) .answer');
  if (!(await captionOf(1)).includes('förskolan')) fail('the last activity did not move first');
  step('moved the last activity first in two taps');

  // "Flytta upp": the card stays under the finger.
  const card3 = page.locator('#activities > li.activity:nth-child(3)');
  const id3 = await card3.getAttribute('data-id');
  const up = card3.locator('button', { hasText: 'Flytta upp' });
  await up.scrollIntoViewIfNeeded();
  const top = await card3.evaluate(li => li.getBoundingClientRect().top);
  await up.click();
  const moved = page.locator(`#activities > li.activity[data-id="${id3}"]`);
  await waitAnswer(`#activities > li.activity[data-id="${id3}"] .answer`);
  const topAfter = await moved.evaluate(li => li.getBoundingClientRect().top);
  if (Math.abs(topAfter - top) > 2) fail(`the moved card left the finger: ${top} -> ${topAfter}`);
  step('moved a card up: it stayed under the finger');

  // A saved sound played on the page.
  const audio = page.locator('#activities > li.activity:nth-child(2) .sound-box audio');
  const playing = await audio.evaluate(a => new Promise(resolve => {
    a.addEventListener('timeupdate', () => resolve(a.currentTime), { once: true });
    a.addEventListener('error', () => resolve(-1), { once: true });
    a.play().catch(() => resolve(-2));
  }));
  if (!(playing >= 0)) fail('the saved sound did not play: ' + playing);
  const soundWords = await page.locator('#activities > li.activity:nth-child(2) .sound').textContent();
  if (!/spelas när aktiviteten visas \(\d+,\d s\)/.test(soundWords)) fail('the sound is not described: ' + soundWords);
  step('played a saved sound: ' + soundWords);

  // One caption changed: one image fetched from the studio, the card updated in place.
  const fetched = [];
  const network = await context.newCDPSession(page);
  await network.send('Network.enable');
  network.on('Network.responseReceived', e => {
    if (e.response.url.includes('/api/screen/') && e.response.status === 200 && !e.response.fromDiskCache &&
        !e.response.fromPrefetchCache)
      fetched.push(e.response.url);
  });
  const card2 = page.locator('#activities > li.activity:nth-child(2)');
  const card2Id = await card2.getAttribute('data-id');
  await card2.locator('button', { hasText: 'Bildtext' }).click();
  await card2.locator('textarea').fill('Leka ute');
  await card2.locator('button', { hasText: 'Spara bildtexten' }).click();
  await waitAnswer('#activities > li.activity:nth-child(2) .answer');
  await page.waitForFunction(() => document.querySelector('#activities > li.activity:nth-child(2) img.screen').src.includes('/api/screen/'));
  await page.waitForTimeout(300);
  if (fetched.length !== 1) fail(`a caption change fetched ${fetched.length} images`);
  if ((await page.locator('#activities > li.activity:nth-child(2)').getAttribute('data-id')) !== card2Id) fail('the card was made anew');
  // Opened again, the page takes every image from the browser's cache. (Told: the same tab sent
  // to its own address again by the test asks for every image anew, as a forced reload does.)
  const again = await context.newPage();
  const againNetwork = await context.newCDPSession(again);
  await againNetwork.send('Network.enable');
  const fetchedAgain = [];
  againNetwork.on('Network.responseReceived', e => {
    if (e.response.url.includes('/api/screen/') && e.response.status === 200 && !e.response.fromDiskCache)
      fetchedAgain.push(e.response.url);
  });
  await again.goto(new URL('/', address).href);
  await again.locator('#activities > li.activity').first().waitFor();
  await again.waitForFunction(() => [...document.querySelectorAll('img.screen[src*="/api/screen/"]')].every(i => i.complete));
  await again.close();
  if (fetchedAgain.length) fail(`the page opened again fetched ${fetchedAgain.length} images`);
  step('changed a caption: 1 image fetched, the card updated in place; the page opened again fetched none');

  // Undo, change, undo: each undo takes back the last change not yet undone, and says which.
  await page.click('#undo');
  const undone = await waitAnswer('#page-answer');
  if (!/^Tog tillbaka: bildtexten ”Leka ute”$/.test(undone)) fail('undo said ' + undone);
  await page.locator('#activities > li.activity:nth-child(3) button', { hasText: 'Bildtext' }).click();
  await page.locator('#activities > li.activity:nth-child(3) textarea').fill('Baka bullar');
  await page.locator('#activities > li.activity:nth-child(3) button', { hasText: 'Spara bildtexten' }).click();
  await waitAnswer('#activities > li.activity:nth-child(3) .answer');
  const beforeSecondUndo = visible(folder);
  await page.click('#undo');
  const undone2 = await waitAnswer('#page-answer');
  if (!/Baka bullar/.test(undone2)) fail('the second undo said ' + undone2);
  if ((await captionOf(2)) === 'Leka ute') fail('undo brought back a change that was undone');
  if (visible(folder) === beforeSecondUndo) fail('the second undo changed nothing');
  step('undo, change, undo: ' + undone + ' / ' + undone2);

  // A stale tab: the second tab still shows activity 1; the first removes it; the second's
  // removal is refused, nothing touched, and it shows what is there now.
  const stale = await context.newPage();
  await stale.goto(new URL('/', address).href);
  await stale.locator('#activities > li.activity').first().waitFor();
  await page.locator('#activities > li.activity:nth-child(1) button.danger').click();
  await page.locator('#remove-dialog[open] #remove-image').waitFor();
  if (!(await page.locator('#remove-caption').textContent()).includes('förskolan')) fail('the removal dialog shows no caption');
  await page.locator('#remove-dialog').screenshot({ path: path.join(out, 'phone-remove-dialog.png') });
  await page.click('#remove-yes');
  await waitAnswer('#page-answer');
  const afterRemoval = visible(folder);
  await stale.locator('#activities > li.activity:nth-child(1) button.danger').click();
  await stale.click('#remove-yes');
  await stale.waitForFunction(() => !document.getElementById('page-answer').hidden, null, { timeout: 60000 });
  const said = await stale.locator('#page-answer').textContent();
  if (!said.startsWith('Innehållet ändrades under tiden')) fail('the stale tab said ' + said);
  if (visible(folder) !== afterRemoval) fail('the stale tab changed the folder');
  if (await stale.locator('#activities > li.activity').count() !== await cards()) fail('the stale tab does not show the content now');
  await stale.screenshot({ path: path.join(out, 'phone-stale-tab.png') });
  await stale.close();
  step('a stale tab\'s removal was refused, nothing touched: ' + said);

  // The title sound changed: it says so, with its length.
  await page.click('#title-voice button.record');
  await page.waitForTimeout(1500);
  await page.click('#title-voice button.record');
  await page.locator('#title-voice audio').waitFor({ state: 'visible' });
  await page.click('#title-sound-save');
  await waitAnswer('#title-sound-answer');
  const titleSound = await page.locator('#title-sound-now .sound').textContent();
  if (!/Startljud \(\d+,\d s\) Nytt ljud/.test(titleSound)) fail('the changed title sound shows ' + titleSound);
  step('changed the title sound: ' + titleSound);

  await page.fill('#title-caption-text', 'Vad gör vi?');
  await page.locator('#title-caption img').waitFor({ state: 'visible' });
  await page.click('#title-caption button');
  await waitAnswer('#title-answer');
  if ((await page.locator('#title-card q').textContent()) !== 'Vad gör vi?') fail('the title caption did not change');
  await readable(page, true);
  if (errors.length) fail('the page threw: ' + errors.join('; '));
  step('edited the title caption; still no file names or English');

  // Screenshots, and the accessibility scan: Swedish at phone size, English at phone size.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(out, 'phone-390x844-first-screen.png') });
  await page.locator('#activities > li.activity:nth-child(2)').scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(out, 'phone-390x844-card.png') });
  await page.screenshot({ path: path.join(out, 'phone-390x844.png'), fullPage: true });
  await axe(page, 'sv');
  await english.reload();
  await english.locator('#activities > li.activity').first().waitFor();
  await readable(english, false);
  await english.screenshot({ path: path.join(out, 'phone-390x844-english.png') });
  await axe(english, 'en');
  step('screenshots at 390x844 in Swedish and English; axe-core found nothing');

  // The page's images, as the page has them.
  const images = await page.evaluate(async () => {
    const found = [];
    for (const img of document.querySelectorAll('#title-image, #activities > li > img.screen')) {
      const bytes = new Uint8Array(await (await fetch(img.src)).arrayBuffer());
      let text = '';
      for (const b of bytes) text += String.fromCharCode(b);
      found.push(btoa(text));
    }
    return found;
  });
  await browser.close();
  studio.kill('SIGTERM');
  await new Promise(resolve => studio.once('exit', resolve));
  step('the studio stopped');

  const check = spawnSync(env('CONTENT'), ['check', folder], { encoding: 'utf8' });
  fs.writeFileSync(path.join(out, 'check.txt'), check.stdout + check.stderr);
  if (check.status !== 0) fail(`vamora-content check exits ${check.status}:\n${check.stdout}`);
  const frames = path.join(out, 'frames');
  const shown = spawnSync(env('CONTENT'), ['preview', folder, frames], { encoding: 'utf8' });
  if (shown.status !== 0) fail('the program did not show the folder: ' + shown.stderr);
  const names = ['title.png', ...[1, 2, 3, 4, 5, 6].map(n => `B0000${n}.png`)];
  if (images.length !== names.length) fail(`the page shows ${images.length} screens, the program ${names.length}`);
  // Pixel for pixel: the page's PNGs are made for speed, the tool's for size.
  names.forEach((name, i) => {
    const file = path.join(out, `page-${name}`);
    fs.writeFileSync(file, Buffer.from(images[i], 'base64'));
    const same = spawnSync(env('TESTS'), ['same-pixels', path.join(frames, name), file], { encoding: 'utf8' });
    if (same.status !== 0) fail(`${name}: the page's image is not the program's frame ${same.stdout}${same.stderr}`);
  });
  step('check exits 0; the program\'s 7 frames equal the page\'s images pixel for pixel');
  fs.writeFileSync(path.join(out, 'steps.json'), JSON.stringify(steps, null, 1));
  console.log('the visit passed');
} catch (e) {
  console.error('FAILED:', e.message);
  await browser.close().catch(() => {});
  studio.kill('SIGTERM');
  process.exitCode = 1;
}
