// A caregiver's visit to vamora-studio in Debian's chromium: two activities added (a JPEG turned
// by EXIF and a HEIC, Swedish captions, a voice recorded from the fake microphone), one moved,
// one removed, the title caption edited. Then the content tool's check passes, the program's own
// frames equal the page's images, screenshots are kept, and axe-core finds nothing serious.
//
// Environment: STUDIO, CONTENT (the executables), SAMPLE (a content folder to copy), FIXTURES
// (turned.jpg, photo.heic, voice.wav), OUT (a folder for the screenshots and the times).
import { spawn, spawnSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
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

const studio = spawn(env('STUDIO'), [folder, '--listen', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'pipe'] });
studio.stderr.on('data', () => {});
const address = await new Promise((resolve, reject) => {
  createInterface({ input: studio.stdout }).once('line', resolve);
  studio.once('exit', code => reject(new Error(`vamora-studio ended with ${code}`)));
});
step('the studio printed its address');

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--no-first-run', '--disable-default-apps', '--use-fake-ui-for-media-stream',
         '--use-fake-device-for-media-stream',
         `--use-file-for-fake-audio-capture=${path.join(fixtures, 'voice.wav')}`]
});
try {
  // axe-core is put into the page by the test: the page's own policy lets in its own script only.
  const context = await browser.newContext({ locale: 'sv-SE', viewport: { width: 390, height: 844 },
                                              bypassCSP: true, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  page.on('dialog', d => d.accept());
  const refusals = [];
  page.on('response', r => { if (r.status() >= 400) refusals.push(r.status() + ' ' + r.url()); });
  const status = () => page.locator('#status').textContent();
  const waitDone = async () => {
    await page.waitForFunction(() => ['Klart.', 'Done.'].includes(document.getElementById('status').textContent) ||
                                     document.getElementById('status').className === 'refusal', null, { timeout: 60000 });
    if ((await page.locator('#status').getAttribute('class')) === 'refusal') fail('refused: ' + await status());
  };
  const activities = () => page.locator('#activities > li.activity').count();

  await page.goto(address);
  await page.locator('#activities > li.activity').first().waitFor();
  if (new URL(page.url()).search) fail('the token stayed in the address: ' + page.url());
  if ((await page.locator('h2#add-heading').textContent()) !== 'Lägg till en aktivitet') fail('the page is not in Swedish');
  step(`opened the printed address: ${await activities()} activities`);

  // 1: a phone's JPEG held on its side, a Swedish caption, a voice recorded for two seconds.
  await page.setInputFiles('#add-file', path.join(fixtures, 'turned.jpg'));
  await page.fill('#add-caption-text', 'Äta glass på ön');
  await page.locator('#add-caption img').waitFor({ state: 'visible' });
  step('chose the EXIF-turned JPEG and typed its caption; the device\'s preview shows');
  await page.click('#add-voice button.record');
  await page.locator('#add-voice button.record[aria-pressed=true]').waitFor();
  await page.waitForTimeout(2000);
  await page.click('#add-voice button.record');
  await page.locator('#add-voice audio').waitFor({ state: 'visible' });
  const seconds = await page.$eval('#add-voice audio', a => new Promise(resolve => {
    if (a.readyState >= 1 && isFinite(a.duration)) resolve(a.duration);
    else a.addEventListener('loadedmetadata', () => resolve(a.duration), { once: true });
  }));
  if (!(seconds > 1.5 && seconds < 3)) fail(`the recording is ${seconds} s long`);
  step(`recorded ${seconds.toFixed(2)} s of voice and can play it back`);
  await page.click('#add-submit');
  await waitDone();
  if (await activities() !== 6) fail('the first activity was not added');
  step('added activity 6 (JPEG, EXIF 6, caption, voice)');

  // 2: a HEIC, filled to its place.
  await page.setInputFiles('#add-file', path.join(fixtures, 'photo.heic'));
  await page.check('input[name=fit][value=crop]');
  await page.fill('#add-caption-text', 'Gå till förskolan');
  await page.click('#add-submit');
  await waitDone();
  if (await activities() !== 7) fail('the second activity was not added');
  step('added activity 7 (HEIC, cropped, caption)');

  await page.click('#activity-7 button:has-text("Flytta upp")');
  await waitDone();
  if (!(await page.locator('#activity-6 q').textContent()).includes('förskolan')) fail('the move did not happen');
  step('moved activity 7 up to place 6');

  await page.click('#activity-1 button:has-text("Ta bort")');
  await waitDone();
  if (await activities() !== 6) fail('the removal did not happen');
  step('removed activity 1; the others were renumbered');

  await page.fill('#title-caption-text', 'Vad gör vi?');
  await page.locator('#title-caption img').waitFor({ state: 'visible' });
  await page.click('#title-caption button');
  await waitDone();
  if ((await page.locator('#title-card q').textContent()) !== 'Vad gör vi?') fail('the title caption did not change');
  step('edited the title caption');

  // Screenshots, and the accessibility scan at both sizes.
  await page.screenshot({ path: path.join(out, 'phone-390x844.png'), fullPage: true });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(out, 'phone-390x844-first-screen.png') });
  await page.locator('#add-heading').scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(out, 'phone-390x844-add.png') });
  const axe = async size => {
    await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
    const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
    const bad = result.violations.filter(v => v.impact === 'serious' || v.impact === 'critical');
    fs.writeFileSync(path.join(out, `axe-${size}.json`), JSON.stringify(result.violations, null, 1));
    console.log(`axe at ${size}: ${result.violations.length} findings, ${bad.length} serious or critical` +
                result.violations.map(v => `\n  ${v.impact}: ${v.id} (${v.nodes.length})`).join(''));
    if (bad.length) fail(`axe-core at ${size}: ${bad.map(v => v.id).join(', ')}`);
  };
  await axe('phone');
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.screenshot({ path: path.join(out, 'desktop-1280x900.png'), fullPage: true });
  await axe('desktop');
  step('screenshots at 390x844 and 1280x900; axe-core found nothing serious or critical');

  // The page's images, as the page has them.
  const images = await page.evaluate(async () => {
    const found = [];
    for (const img of document.querySelectorAll('#title-card > img.screen, #activities img.screen')) {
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
  const preview = spawnSync(env('CONTENT'), ['preview', folder, frames], { encoding: 'utf8' });
  if (preview.status !== 0) fail('the program did not show the folder: ' + preview.stderr);
  const names = ['title.png', ...[1, 2, 3, 4, 5, 6].map(n => `B0000${n}.png`)];
  if (images.length !== names.length) fail(`the page shows ${images.length} screens, the program ${names.length}`);
  // Pixel for pixel: the page's PNGs are made for speed, the tool's for size.
  names.forEach((name, i) => {
    const shown = path.join(out, `page-${name}`);
    fs.writeFileSync(shown, Buffer.from(images[i], 'base64'));
    const same = spawnSync(env('TESTS'), ['same-pixels', path.join(frames, name), shown], { encoding: 'utf8' });
    if (same.status !== 0) fail(`${name}: the page's image is not the program's frame ${same.stdout}${same.stderr}`);
  });
  step('check exits 0; the program\'s 7 frames equal the page\'s images pixel for pixel');
  const captions = fs.readFileSync(path.join(folder, 'B00005.txt'), 'utf8') + '|' +
                   fs.readFileSync(path.join(folder, 'B00006.txt'), 'utf8');
  if (captions !== 'Gå till förskolan|Äta glass på ön') fail('the captions on disk are ' + captions);
  if (!fs.existsSync(path.join(folder, 'B00006.wav'))) fail('the recorded voice is not B00006.wav');
  if (refusals.length) console.log('console errors:', refusals.join('\n'));
  fs.writeFileSync(path.join(out, 'steps.json'), JSON.stringify(steps, null, 1));
  console.log('the visit passed');
} catch (e) {
  console.error('FAILED:', e.message);
  await browser.close().catch(() => {});
  studio.kill('SIGTERM');
  process.exitCode = 1;
}
