// Every code the studio may send (listed by the studio's own code) has words in Swedish and in
// English, the values they name are ones the studio sends, and no sentence a caregiver reads
// holds a file name, a pixel count, an option or an encoding.
// Usage: node words.mjs WORDS_JS TESTS_BINARY
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import vm from 'node:vm';

const [wordsFile, tests] = process.argv.slice(2);
const context = {};
vm.createContext(context);
vm.runInContext(fs.readFileSync(wordsFile, 'utf8') + '\nthis.words = vamoraWords; this.say = vamoraSay;', context);
const { words, say } = context;
const codes = execFileSync(tests, ['list-codes'], { encoding: 'utf8' }).split('\n').filter(Boolean);
if (codes.length < 60) throw new Error(`only ${codes.length} codes listed`);

// The values the studio puts into its answers.
const values = { chars: 14, count: 12, seconds: 3, most: 120, activities: 200, megabytes: 25, number: 4,
                 text: 'Leka ute', to: 1, caption: 'Leka ute', what: 'x' };
// What a caregiver should never be shown.
const technical = [/\.(txt|jpe?g|png|wav|heic)\b/i, /\b[BL]\d{5}\b/, /TitlePhoto|TitleSound/i, /UTF-?8|1252|ASCII|encod/i,
                   /pixel/i, /--\w/, /\bHTTP\b|\b[45]\d\d\b/, /\bJSON\b|\bCSRF\b|\btoken\b/i, /[{}]/];
const failures = [];
for (const lang of ['sv', 'en']) {
  const table = words[lang];
  for (const code of codes) {
    if (!table.codes[code]) { failures.push(`${lang}: no words for "${code}"`); continue; }
    for (const name of table.codes[code].matchAll(/\{(\w+)\}/g))
      if (!(name[1] in values)) failures.push(`${lang}: "${code}" names a value the studio does not send: ${name[1]}`);
    const sentence = say(lang, code, values);
    for (const bad of technical)
      if (bad.test(sentence)) failures.push(`${lang}: "${code}" says ${JSON.stringify(sentence)} (${bad})`);
  }
  for (const [key, text] of Object.entries(table.ui))
    for (const bad of technical.slice(0, -1))
      if (bad.test(text)) failures.push(`${lang}: page word "${key}" says ${JSON.stringify(text)} (${bad})`);
  for (const key of Object.keys(words.en.ui)) if (!table.ui[key]) failures.push(`${lang}: no page word "${key}"`);
}
// Swedish words are not the English ones left untranslated.
for (const code of codes)
  if (words.sv.codes[code] && words.sv.codes[code] === words.en.codes[code]) failures.push(`sv: "${code}" is English`);
if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(`${codes.length} codes worded in Swedish and English`);
