// Drives the web page in headless Chromium for tests/web.test.sh and bench/web_bench.sh: one
// command a line on standard input, one reply a line on standard output ("ok ..." or
// "error ..."), so that a shell script types keys and reads the canvas as a person would.
//   node driver.mjs CHROMIUM
// Commands:
//   open URL [touch] [size=WxH] [dpr=N]  a new tab at URL, 1500x900 unless size= says otherwise (a
//                         touch screen with "touch", N device pixels a CSS pixel with dpr=N);
//                         replies once the program runs, with the milliseconds from navigation
//   viewport W H [touch]  resizes the tab (a touch screen with "touch")
//   layout                the canvas's place on the page, "ok W H X Y B" in CSS pixels (B: the
//                         height of what is under it), then "shown" or "hidden" for the touch keys
//   key KEY...            presses keys by Puppeteer's names (Enter, PageDown, Control+KeyC)
//   tap NAME              taps the touch key NAME (Up, Down, PgUp, PgDn, Enter, Esc)
//   click SELECTOR        clicks an element (#run-again)
//   canvas FILE           writes the canvas's 720x400 dots to FILE.png
//   record                from now on keeps each picture the canvas shows that differs from the last
//   recorded PREFIX       stops recording; writes the pictures to PREFIX-NNN.png; "ok COUNT"
//   waitpicture MS FILE...  waits up to MS for the canvas to show one of the FILE.png dot for dot,
//                         checked at each animation frame; "ok T" with the page's time then (ms
//                         since navigation)
//   stats                 window.qrbStats() as JSON
//   message               the text under the screen
//   cpu                   the milliseconds the tab's main thread has been busy since it opened
//   screenshot FILE       the whole tab as FILE.png
//   quit
import fs from 'node:fs';
import readline from 'node:readline';
import puppeteer from 'puppeteer-core';

const chromium = process.argv[2];
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: chromium.includes('headless-shell') ? 'shell' : true,
  // Root has no sandbox; the page's timers must not be slowed in a tab that nobody looks at.
  args: ['--no-sandbox', '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
});
let page = null;
const errors = [];

// The viewport that the words "touch", "dpr=N" and "size=WxH" ask for.
function viewport(words, width, height) {
  const ratio = words.find((w) => w.startsWith('dpr='));
  const size = words.find((w) => w.startsWith('size='));
  if (size) [width, height] = size.slice(5).split('x').map(Number);
  return {width, height, hasTouch: words.includes('touch'), deviceScaleFactor: ratio ? Number(ratio.slice(4)) : 1};
}

async function open(url, words) {
  if (page !== null) await page.close();
  page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport(viewport(words, 1500, 900));
  await page.goto(url);
  await page.waitForFunction(() => window.qrbStats && window.qrbStats().pictures > 0, {timeout: 20000});
  return (await page.evaluate(() => performance.now())).toFixed(1);
}

function canvasPng() {
  return page.evaluate(() => document.getElementById('screen').toDataURL('image/png').split(',')[1]);
}

// Pictures compared in the page: each animation frame, after the page has put its newest picture
// on the canvas, reads the canvas back.
async function waitPicture(ms, files) {
  const pngs = files.map((file) => fs.readFileSync(file).toString('base64'));
  return page.evaluate(async (ms, pngs) => {
    const wanted = [];
    for (const png of pngs) {
      const bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + png)).blob());
      const scratch = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
      scratch.drawImage(bitmap, 0, 0);
      wanted.push(scratch.getImageData(0, 0, bitmap.width, bitmap.height).data);
    }
    const context = document.getElementById('screen').getContext('2d');
    const deadline = performance.now() + ms;
    return new Promise((resolve) => {
      function look() {
        const have = context.getImageData(0, 0, 720, 400).data;
        for (const want of wanted) {
          let same = have.length === want.length;
          for (let i = 0; same && i < have.length; ++i) same = have[i] === want[i];
          if (same) return resolve(performance.now());
        }
        if (performance.now() > deadline) return resolve(-1);
        requestAnimationFrame(look);
      }
      requestAnimationFrame(look);
    });
  }, ms, pngs);
}

async function startRecording() {
  await page.evaluate(() => {
    const context = document.getElementById('screen').getContext('2d');
    const canvas = document.getElementById('screen');
    window.qrbRecorded = [];
    let last = null;
    let recording = true;
    window.qrbStopRecording = () => { recording = false; };
    function look() {
      if (!recording) return;
      const have = context.getImageData(0, 0, 720, 400);
      let same = last !== null;
      for (let i = 0; same && i < have.data.length; ++i) same = have.data[i] === last.data[i];
      if (!same) {
        // As PNG at once: the canvas's own encoder, the same dots.
        window.qrbRecorded.push(canvas.toDataURL('image/png').split(',')[1]);
        last = have;
      }
      requestAnimationFrame(look);
    }
    requestAnimationFrame(look);
  });
}

async function stopRecording(prefix) {
  const pictures = await page.evaluate(() => { window.qrbStopRecording(); return window.qrbRecorded; });
  pictures.forEach((png, i) => fs.writeFileSync(`${prefix}-${String(i).padStart(3, '0')}.png`, Buffer.from(png, 'base64')));
  return pictures.length;
}

// press('Control+c'): the modifiers held down around the last key.
async function press(chord) {
  const keys = chord.split('+');
  for (const k of keys.slice(0, -1)) await page.keyboard.down(k);
  await page.keyboard.press(keys[keys.length - 1]);
  for (const k of keys.slice(0, -1).reverse()) await page.keyboard.up(k);
}

async function run(words) {
  const [command, ...args] = words;
  switch (command) {
    case 'open':
      return String(await open(args[0], args.slice(1)));
    case 'viewport':
      await page.setViewport(viewport(args.slice(2), Number(args[0]), Number(args[1])));
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return '';
    case 'layout':
      return page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        const below = document.getElementById('below').getBoundingClientRect().height;
        const keys = getComputedStyle(document.getElementById('keys')).display !== 'none';
        return `${r.width} ${r.height} ${r.x} ${r.y} ${below} ${keys ? 'shown' : 'hidden'}`;
      });
    case 'key':
      for (const k of args) await press(k);
      return '';
    case 'tap':
      await page.tap(`#keys button[data-key="${args[0]}"]`);
      return '';
    case 'click':
      await page.click(args[0]);
      return '';
    case 'canvas':
      fs.writeFileSync(args[0], Buffer.from(await canvasPng(), 'base64'));
      return '';
    case 'record':
      await startRecording();
      return '';
    case 'recorded':
      return String(await stopRecording(args[0]));
    case 'waitpicture': {
      const t = await waitPicture(Number(args[0]), args.slice(1));
      if (t < 0) throw new Error(`the canvas did not show ${args.slice(1).join(' or ')}`);
      return t.toFixed(1);
    }
    case 'stats':
      return JSON.stringify(await page.evaluate(() => window.qrbStats()));
    case 'cpu': {
      const metrics = await page.metrics();
      return (metrics.TaskDuration * 1000).toFixed(1);
    }
    case 'message':
      return page.$eval('#message', (e) => e.textContent + (document.getElementById('run-again').hidden ? '' : ' [Run again]'));
    case 'screenshot':
      await page.screenshot({path: args[0]});
      return '';
    case 'quit':
      await browser.close();
      process.exit(0);
    default:
      throw new Error(`unknown command '${command}'`);
  }
}

const lines = readline.createInterface({input: process.stdin});
for await (const line of lines) {
  const words = line.trim().split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) continue;
  let reply;
  try {
    reply = 'ok ' + await run(words);
    if (errors.length > 0) reply = 'error the page: ' + errors.splice(0).join('; ');
  } catch (e) {
    reply = 'error ' + String(e.message || e).replace(/\s+/g, ' ');
  }
  process.stdout.write(reply.trimEnd() + '\n');
}
await browser.close();
