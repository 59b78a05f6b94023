// The studio's figure in chromium: a caption edit on a card, from the tap on "Save the caption"
// to the card's new screen image decoded in place. Prints one time in ms per line.
// Usage: node studio-chromium.mjs ADDRESS RUNS (playwright-core beside it or on NODE_PATH)
import { chromium } from 'playwright-core';

const [address, runs] = [process.argv[2], Number(process.argv[3] || 20)];
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync']
});
try {
  const page = await (await browser.newContext({ locale: 'en-GB', viewport: { width: 390, height: 844 } })).newPage();
  await page.goto(address);
  await page.locator('#activities > li.activity').first().waitFor();
  const card = page.locator('#activities > li.activity').first();
  await card.locator('button', { hasText: 'Caption' }).click();
  for (let i = 0; i < runs; i++) {
    await card.locator('textarea').fill(`Baka ${i}`);
    const before = await card.locator('img.screen').first().getAttribute('src');
    const save = card.locator('.caption-editor button', { hasText: 'Save the caption' });
    const ms = await save.evaluate((button, before) => new Promise(resolve => {
      const img = button.closest('li').querySelector(':scope > img.screen');
      const t0 = performance.now();
      const seen = () => {
        if (img.getAttribute('src') !== before && img.complete) img.decode().then(() => resolve(performance.now() - t0));
        else requestAnimationFrame(seen);
      };
      button.click();
      requestAnimationFrame(seen);
    }), before);
    console.log(ms.toFixed(1));
    await page.waitForFunction(() => !document.body.classList.contains('saving'));
  }
} finally {
  await browser.close();
}
