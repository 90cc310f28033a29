// The rescue's report page in Debian's Chromium, loaded from file:// as a
// user opens it, and its CSV in LibreOffice Calc set up for French.
// Started by run_report_page_test.sh, which sets:
//   REPORT_BIN        the build's bin folder (magnetrix, rescue_corpus, make_tape_wav)
//   REPORT_WORK       a scratch folder
//   REPORT_ARTIFACTS  where the screenshot is kept
//   REPORT_SAMPLE     the project's sample recording
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const BIN = process.env.REPORT_BIN;
const WORK = process.env.REPORT_WORK;
const ARTIFACTS = process.env.REPORT_ARTIFACTS;
const SAMPLE = process.env.REPORT_SAMPLE;
const LARGEST_HOUR_PAGE = 10 * 1000 * 1000;

// A program of the build, in `cwd`; its exit status and what it printed.
function run(program, args, cwd = WORK) {
  const result = spawnSync(path.join(BIN, program), args, { cwd, encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024 });
  if (result.error) {
    throw result.error;
  }
  return { status: result.status, out: result.stdout, err: result.stderr };
}

// The console's tables: for each recording, its name and its rows.
function consoleTables(out) {
  const tables = [];
  for (const line of out.split('\n')) {
    const section = /^\*{35} (.*)$/.exec(line);
    if (section) {
      tables.push({ name: section[1], rows: [] });
      continue;
    }
    const row = /^ *(\d+)  (\d\d+:\d\d\.\d\d\d) +(\d+|\?)  (.*)$/.exec(line);
    if (row && tables.length > 0) {
      tables[tables.length - 1].rows.push({ number: row[1], start: row[2], size: row[3],
        state: row[4] });
    }
  }
  return tables;
}

function seconds(clock) {
  const [minutes, rest] = clock.split(':');
  return Number(minutes) * 60 + Number(rest);
}

// A copy of an 8-bit recording with `count` stretches of `length` samples
// silenced, evenly spread: dropouts.
function withDropouts(source, target, count, length) {
  const bytes = fs.readFileSync(source);
  for (let k = 1; k <= count; k++) {
    const at = Math.floor(bytes.length * k / (count + 1));
    bytes.fill(128, at, at + length);
  }
  fs.writeFileSync(target, bytes);
}

// Debian's Chromium, found on the PATH; --no-sandbox only as root, where it
// will not start without it. The network flags keep it from calling home.
function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    if (dir && fs.existsSync(candidate)) {
      return candidate;
    }
  }
  throw new Error('chromium is not on the PATH');
}

let browser;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'report-chromium-'));

before(async () => {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox');
  }
  browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args,
    userDataDir: profile });
});

after(async () => {
  await browser?.close();
  fs.rmSync(profile, { recursive: true, force: true });
});

// Opens a page from the disk; every request that is not for the file itself
// is refused and counted.
async function openPage(file) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const outside = [];
  const errors = [];
  await page.setRequestInterception(true);
  const url = pathToFileURL(file).href;
  page.on('request', (request) => {
    if (request.url() === url) {
      request.continue();
    } else {
      outside.push(request.url());
      request.abort();
    }
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  const started = Date.now();
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
  return { page, outside, errors, seconds: (Date.now() - started) / 1000 };
}

// What the page shows of each recording: its name, its table's rows, its
// timeline's bars and the blocks' times in its data.
function readSections(page) {
  return page.$$eval('section.recording', (sections) => sections.map((section) => {
    const data = section.querySelector('script.page-data');
    return {
      name: section.querySelector('h2').textContent,
      rows: [...section.querySelectorAll('table.blocks tbody tr')].map((tr) => {
        const cells = [...tr.querySelectorAll('td')].map((td) => td.textContent);
        return { number: cells[0], start: cells[1], end: cells[2], size: cells[3],
          state: cells[4], cls: tr.classList[0] };
      }),
      bars: [...section.querySelectorAll('.timeline rect.bar')].map((bar) =>
        ({ block: Number(bar.dataset.block), cls: bar.getAttribute('class') })),
      blocks: data ? JSON.parse(data.textContent).blocks : [],
    };
  }));
}

// The excerpt of a section as drawn: its block, its view, and what it shows.
function readExcerpt(page, index) {
  return page.$$eval('section.recording', (sections, i) => {
    const svg = sections[i].querySelector('.excerpt svg');
    const signal = [...svg.querySelectorAll('path.signal')].map((p) => p.getAttribute('d'));
    return {
      block: Number(svg.dataset.block),
      from: Number(svg.dataset.from),
      to: Number(svg.dataset.to),
      signalSegments: signal.join('').split(/[ML]/).length - 1,
      crossings: svg.querySelectorAll('line.crossing').length,
      periods: [...svg.querySelectorAll('rect.period')].map((r) => r.getAttribute('class')),
      failures: [...svg.querySelectorAll('line.failure')].map((l) => Number(l.dataset.block)),
      title: sections[i].querySelector('.excerpt-title').textContent,
    };
  }, index);
}

const DAMAGED_NAME = 'face <A> & "B".wav';
let tables;
let reportPath;

// A clean recording, and a program of 24 blocks on a tape with wow, a
// dropout every 15 s and a click every 5 s.
test('the rescue writes one page for two recordings', () => {
  fs.copyFileSync(SAMPLE, path.join(WORK, 'demo.wav'));
  for (const step of [['image', '5', '24', 'programme.k7'], ['tape', 'programme.k7', 'a.wav'],
    ['warp', 'a.wav', 'b.wav', '0.08', '0.02'], ['dropout', 'b.wav', 'c.wav', '10', '15', '7'],
    ['click', 'c.wav', DAMAGED_NAME, '0.2', '3']]) {
    const made = run('rescue_corpus', step);
    assert.equal(made.status, 0, made.err);
  }
  const rescue = run('magnetrix', ['--rescue', '--report', 'rapport.html', 'demo.wav',
    DAMAGED_NAME]);
  assert.equal(rescue.status, 3, rescue.out);
  assert.match(rescue.out, /\nRapport ecrit : rapport\.html\n$/);
  tables = consoleTables(rescue.out);
  assert.equal(tables.length, 2);
  assert.ok(tables[1].rows.some((row) => row.state.startsWith('ENDOMMAGE')), rescue.out);
  reportPath = path.join(WORK, 'rapport.html');
  const html = fs.readFileSync(reportPath, 'utf8');
  // Self-contained: nothing it would fetch.
  assert.doesNotMatch(html, /<(script|link|img|iframe)[^>]+(src|href)=/i);
});

test('the page shows every block as the console does, from file://', async () => {
  const { page, outside, errors } = await openPage(reportPath);
  assert.deepEqual(outside, [], 'the page asked for nothing but itself');
  assert.deepEqual(errors, []);
  const sections = await readSections(page);
  assert.deepEqual(sections.map((s) => s.name), tables.map((t) => t.name));
  sections.forEach((section, i) => {
    const rows = tables[i].rows;
    assert.equal(section.rows.length, rows.length, section.name);
    assert.equal(section.bars.length, rows.length, section.name);
    section.rows.forEach((row, k) => {
      const expected = rows[k];
      assert.deepEqual([row.number, row.start, row.size, row.state],
        [expected.number, expected.start, expected.size, expected.state]);
      assert.equal(row.cls, expected.state === 'OK' ? 'ok' : 'damaged');
      assert.ok(Math.abs(section.blocks[k][0] - seconds(expected.start)) < 0.0006);
    });
    // Each bar is its block's, coloured by its state.
    const bars = [...section.bars].sort((a, b) => a.block - b.block);
    bars.forEach((bar, k) => {
      assert.equal(bar.block, k);
      assert.equal(bar.cls, 'bar ' + section.rows[k].cls);
    });
  });
  await page.close();
});

test('a damaged block clicked on the timeline shows its signal and where it failed',
  async () => {
    const { page } = await openPage(reportPath);
    const damaged = tables[1].rows.findIndex((row) => row.state.startsWith('ENDOMMAGE'));
    // Another block first, so that the click has something to change.
    await page.$$eval('section.recording', (s) => s[1].querySelector('button.pick').click());
    const bar = (await page.$$('section.recording'))[1];
    const rect = await bar.$(`.timeline rect.bar[data-block="${damaged}"]`);
    await rect.scrollIntoView();
    const box = await rect.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const excerpt = await readExcerpt(page, 1);
    assert.equal(excerpt.block, damaged);
    assert.ok(excerpt.signalSegments > 100, 'the samples are drawn');
    assert.ok(excerpt.crossings > 10, 'the crossings are drawn');
    assert.ok(excerpt.periods.some((c) => c.includes('p0') || c.includes('p1')),
      'the periods read as bits are drawn');
    assert.ok(excerpt.failures.includes(damaged), 'the failure is marked');
    assert.match(excerpt.title, /la lecture échoue à \d\d:\d\d\.\d\d\d/);
    const failure = JSON.parse(await page.$$eval('section.recording script.page-data',
      (d) => d[1].textContent)).blocks[damaged][4];
    assert.ok(failure >= excerpt.from && failure <= excerpt.to);
    await page.close();
  });

test('every control works from the keyboard', async () => {
  const { page } = await openPage(reportPath);
  const section = 1;
  const selected = () => page.$$eval('section.recording', (s, i) =>
    [...s[i].querySelectorAll('tbody tr')].findIndex((tr) => tr.classList.contains('selected')),
  section);
  const rows = tables[section].rows;
  const firstDamaged = rows.findIndex((row) => row.state !== 'OK');
  assert.equal(await selected(), firstDamaged, 'the first damaged block is shown at first');
  // The timeline: Home, the arrows, and Page Down for the next damaged block.
  await page.$$eval('section.recording .timeline', (t, i) => t[i].focus(), section);
  await page.keyboard.press('Home');
  assert.equal(await selected(), 0);
  await page.keyboard.press('ArrowRight');
  assert.equal(await selected(), 1);
  await page.keyboard.press('PageDown');
  const nextDamaged = rows.findIndex((row, k) => k > 1 && row.state !== 'OK');
  assert.equal(await selected(), nextDamaged);
  // The excerpt: + narrows the view, - widens it, 0 shows the whole block.
  await page.$$eval('section.recording .excerpt', (e, i) => e[i].focus(), section);
  const before = await readExcerpt(page, section);
  await page.keyboard.press('+');
  const zoomed = await readExcerpt(page, section);
  assert.ok(zoomed.to - zoomed.from < (before.to - before.from) * 0.6);
  await page.keyboard.press('ArrowRight');
  const moved = await readExcerpt(page, section);
  assert.ok(moved.from > zoomed.from || moved.to === before.to);
  await page.keyboard.press('0');
  const whole = await readExcerpt(page, section);
  assert.ok(whole.to - whole.from > before.to - before.from);
  // A table row's button, reached with Tab and pressed with Enter.
  await page.$$eval('section.recording', (s, i) =>
    s[i].querySelectorAll('button.pick')[2].focus(), section);
  await page.keyboard.press('Enter');
  assert.equal(await selected(), 2);
  await page.close();
});

// The program's tape read twice, each take damaged elsewhere: the merged
// tape's blocks as the console's merged table has them, each bar coloured by
// its state and take, and a block of it opened in the take it lies in.
test('a merge shows the tape by its blocks, each leading to its take', async () => {
  const take = run('rescue_corpus', ['dropout', 'b.wav', 'reprise.wav', '10', '11', '9']);
  assert.equal(take.status, 0, take.err);
  const merge = run('magnetrix', ['--rescue', '--merge', 'fusion.k7', '--report', 'fusion.html',
    DAMAGED_NAME, 'reprise.wav']);
  assert.ok(merge.status === 0 || merge.status === 3, merge.out);
  const rows = [];
  let merged = false;
  for (const line of merge.out.split('\n')) {
    merged = merged || line.startsWith('*********************************** Cassette fusionnee');
    const row = /^ *(\d+) +(\d+|\?)  (\S.*?) +(\d[\d, ]*|-)$/.exec(line);
    if (merged && row) {
      rows.push({ number: row[1], size: row[2], state: row[3], takes: row[4] });
    }
  }
  assert.ok(rows.length > 20, merge.out);
  const { page, errors } = await openPage(path.join(WORK, 'fusion.html'));
  assert.deepEqual(errors, []);
  const shown = await page.$eval('section.recording.merged', (section) => ({
    rows: [...section.querySelectorAll('tbody tr')].map((tr) => {
      const cells = [...tr.querySelectorAll('td')].map((td) => td.textContent);
      return { number: cells[0], size: cells[1], state: cells[2], takes: cells[3] };
    }),
    bars: [...section.querySelectorAll('.timeline rect.bar')]
      .sort((a, b) => a.dataset.block - b.dataset.block).map((bar) => bar.getAttribute('class')),
  }));
  assert.deepEqual(shown.rows, rows);
  rows.forEach((row, k) => {
    const from = /^OK \(prise (\d+)\)$/.exec(row.state);
    const expected = from ? 'bar take t' + (Number(from[1]) % 5) :
      'bar ' + { CONFLIT: 'conflict', VOTE: 'vote', MANQUANT: 'missing' }[row.state.split(' ')[0]];
    assert.equal(shown.bars[k], expected, `block ${k + 1}: ${row.state}`);
  });
  // A block that the second take gives: its button opens it there.
  const second = rows.findIndex((row) => row.state === 'OK (prise 2)');
  assert.ok(second >= 0, merge.out);
  const start = await page.$$eval('section.recording.merged button.jump', (buttons, k) => {
    buttons[k].click();
    return Number(buttons[k].dataset.start);
  }, second);
  const chosen = await page.$eval('section.recording[data-take="2"]', (section) => {
    const row = section.querySelector('tbody tr.selected');
    return row ? row.querySelectorAll('td')[1].textContent : null;
  });
  assert.ok(chosen !== null && Math.abs(seconds(chosen) - start) < 0.0006, `${chosen} ${start}`);
  await page.close();
});

test('a screenshot of the page for the documentation', async () => {
  const { page } = await openPage(reportPath);
  await page.setViewport({ width: 1100, height: 900 });
  // The damaged recording's section down to its table.
  const clip = await page.$$eval('section.recording', (sections) => {
    const section = sections[1].getBoundingClientRect();
    const table = sections[1].querySelector('table.blocks').getBoundingClientRect();
    return { x: section.left + window.scrollX, y: section.top + window.scrollY,
      width: section.width, height: table.top - section.top - 30 };
  });
  const shot = path.join(ARTIFACTS, 'rescue-report.png');
  await page.screenshot({ path: shot, clip, captureBeyondViewport: true });
  assert.ok(fs.statSync(shot).size > 20000);
  await page.close();
});

test('a 1-hour recording gives a page under 10 MB that loads within the defaults',
  async () => {
    const clean = path.join(WORK, 'heure-propre.wav');
    const hour = path.join(WORK, 'heure.wav');
    assert.equal(run('make_tape_wav', [clean, '3600', '1']).status, 0);
    // A dropout every 30 s.
    withDropouts(clean, hour, 119, 300);
    fs.rmSync(clean);
    const rescue = run('magnetrix', ['--rescue', '--report', 'heure.html', 'heure.wav']);
    assert.equal(rescue.status, 3);
    const rows = consoleTables(rescue.out)[0].rows;
    const damaged = rows.filter((row) => row.state !== 'OK').length;
    assert.ok(rows.length > 3000 && damaged > 50, `${rows.length} blocks, ${damaged} damaged`);
    const size = fs.statSync(path.join(WORK, 'heure.html')).size;
    assert.ok(size < LARGEST_HOUR_PAGE, `${size} bytes`);
    // page.goto and waitForFunction keep puppeteer's default timeouts.
    const { page, errors, seconds: loading } = await openPage(path.join(WORK, 'heure.html'));
    assert.deepEqual(errors, []);
    const [section] = await readSections(page);
    assert.equal(section.rows.length, rows.length);
    assert.equal(section.bars.length, rows.length);
    assert.equal(section.rows.filter((row) => row.cls === 'damaged').length, damaged);
    const excerpts = await page.$$eval('ul.damaged-list svg', (svgs) => svgs.length);
    assert.equal(excerpts, damaged, 'each damaged block has its excerpt');
    console.log(`# 1-hour page: ${rows.length} blocks, ${damaged} damaged, ` +
      `${(size / 1e6).toFixed(2)} MB, loaded in ${loading.toFixed(1)} s`);
    await page.close();
  });

// The CSV as LibreOffice Calc reads it with a French locale, told to cut at
// semicolons and at commas alike: one column per field, the seconds numbers.
test('the CSV opens in columns in a spreadsheet set up for French', () => {
  const rescue = run('magnetrix', ['--rescue', '--report', 'rapport.csv', 'demo.wav',
    DAMAGED_NAME]);
  assert.equal(rescue.status, 3);
  const out = path.join(WORK, 'calc');
  const semicolonAndComma = '59/44';
  const quote = '34';
  const utf8 = '76';
  const french = '1036';
  const convert = spawnSync('soffice', ['--headless',
    `-env:UserInstallation=${pathToFileURL(path.join(WORK, 'calc-profile')).href}`,
    `--infilter=CSV:${semicolonAndComma},${quote},${utf8},1,,${french}`,
    '--convert-to', 'fods', '--outdir', out, path.join(WORK, 'rapport.csv')],
  { encoding: 'utf8', timeout: 120000 });
  assert.equal(convert.status, 0, convert.stderr);
  const sheet = fs.readFileSync(path.join(out, 'rapport.fods'), 'utf8');
  const rows = [...sheet.matchAll(/<table:table-row[^>]*>([\s\S]*?)<\/table:table-row>/g)]
    .map((row) => [...row[1].matchAll(/<table:table-cell([^>]*?)(?:\/>|>([\s\S]*?)<\/table:table-cell>)/g)]
      .map((cell) => ({
        type: /office:value-type="(\w+)"/.exec(cell[1])?.[1],
        value: /office:value="([^"]*)"/.exec(cell[1])?.[1],
        text: (cell[2] || '').replace(/<[^>]+>/g, '').trim()
          .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
          .replace(/&apos;/g, "'").replace(/&amp;/g, '&'),
      })));
  assert.deepEqual(rows[0].slice(0, 9).map((c) => c.text),
    ['fichier', 'bloc', 'debut', 'fin', 'debut (s)', 'fin (s)', 'taille', 'etat', 'raison']);
  const expected = tables.flatMap((t) => t.rows.map((row) => ({ name: t.name, ...row })));
  const body = rows.slice(1, 1 + expected.length);
  assert.equal(body.length, expected.length);
  body.forEach((cells, k) => {
    const row = expected[k];
    assert.equal(cells[0].text, row.name);
    assert.equal(cells[1].value, row.number);
    assert.equal(cells[4].type, 'float', `row ${k + 1}: the start in seconds is a number`);
    assert.ok(Math.abs(Number(cells[4].value) - seconds(row.start)) < 0.0006);
    assert.equal(cells[5].type, 'float');
    assert.equal(cells[7].text, row.state === 'OK' ? 'OK' : 'ENDOMMAGE');
  });
});
