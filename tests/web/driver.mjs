// Drives the web page in headless Chromium for tests/web.test.sh and bench/web_bench.sh: one
// command a line on standard input, one reply a line on standard output ("ok ..." or
// "error ..."), so that a shell script types keys and reads the canvas as a person would.
//   node driver.mjs CHROMIUM
// Commands:
//   open URL [touch] [phone] [size=WxH] [dpr=N]  a new tab at URL, 1500x900 unless size= says
//                         otherwise (a touch screen with "touch", a phone's browser, which lays the
//                         page out in its own viewport, with "phone", N device pixels a CSS pixel
//                         with dpr=N); replies once the program runs, with the milliseconds from
//                         navigation
//   viewport W H [touch] [phone] [dpr=N]  resizes the tab, or turns the phone
//   layout                the canvas's place on the page, "ok W H X Y B" in CSS pixels (B: the
//                         height of what is under it), then "shown" or "hidden" for the touch keys
//   fit                   the picture's fit to the window, as JSON: the viewport (CSS pixels and
//                         device pixels a CSS pixel), the canvas's box, the top and height of
//                         what is under it, how far the page scrolls each way, the smoothing and whether the
//                         line that suggests turning the phone shows
//   key KEY...            presses keys by Puppeteer's names (Enter, PageDown, Control+KeyC)
//   wheel DY...           the mouse over the picture, a wheel event of DY pixels for each DY
//   wheelevent MODE DY... a wheel event made by the page's script for each DY, deltaMode MODE
//                         (line or page), as browsers that count in lines send them
//   swipe DY [STEPS]      a finger on the picture moved DY CSS pixels up (down when negative),
//                         in STEPS moves (10), then lifted
//   tap NAME              taps the touch key NAME (Up, Down, PgUp, PgDn, Enter, Esc)
//   click SELECTOR        clicks an element (#run-again)
//   canvas FILE           writes the canvas's 720x400 dots to FILE.png
//   record                from now on keeps each picture the canvas shows that differs from the last
//   recorded PREFIX       stops recording; writes the pictures to PREFIX-NNN.png; "ok COUNT"
//   waitpicture MS FILE...  waits up to MS for the canvas to show one of the FILE.png dot for dot,
//                         checked at each animation frame; "ok T" with the page's time then (ms
//                         since navigation)
//   stats                 window.qrbStats() as JSON
//   screentext FILE       the text of #screen-text into FILE; "ok" and whether it is a polite
//                         live region that is not seen ("hidden-live")
//   copy FILE             clicks "Copy text"; what the clipboard then holds into FILE
//   timers MS             counts the timers and animation frames the page asks for over MS: "ok T R"
//   beats MS              watches the canvas at each animation frame for MS; "ok" and a JSON list
//                         of [time, digest] for each change of picture (page time, ms)
//   hide, show            the tab goes to the background (document.hidden) and comes back
//   message               the text under the screen
//   cpu                   the milliseconds the tab's main thread has been busy since it opened
//   busy S                how busy the tab's main thread is over the next S seconds, from a trace
//                         of its tasks: "ok WALL CPU TASKS", the ms a second its tasks took (wall
//                         clock, and on the CPU) and how many there were
//   screenshot FILE       the whole tab as FILE.png
//   quit
import fs from 'node:fs';
import os from 'node:os';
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
  const phone = words.includes('phone');
  return {width, height, hasTouch: phone || words.includes('touch'), isMobile: phone,
          isLandscape: phone && width > height, deviceScaleFactor: ratio ? Number(ratio.slice(4)) : 1};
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

// The page's main thread over `seconds`: the top-level tasks of its trace, summed.
async function busy(seconds) {
  const file = `${os.tmpdir()}/qrb-trace-${process.pid}.json`;
  await page.tracing.start({path: file, categories: ['toplevel']});
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  await page.tracing.stop();
  const events = JSON.parse(fs.readFileSync(file)).traceEvents;
  fs.unlinkSync(file);
  const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args.name === 'CrRendererMain')
    .map((e) => `${e.pid}:${e.tid}`));
  let wall = 0, cpu = 0, tasks = 0;
  for (const e of events) {
    if (e.ph !== 'X' || e.name !== 'ThreadControllerImpl::RunTask' || !main.has(`${e.pid}:${e.tid}`)) continue;
    wall += e.dur || 0;
    cpu += e.tdur || 0;
    tasks += 1;
  }
  const perSecond = (us) => (us / 1000 / seconds).toFixed(2);
  return `${perSecond(wall)} ${perSecond(cpu)} ${tasks}`;
}

function fit() {
  return page.evaluate(() => {
    const box = document.getElementById('screen').getBoundingClientRect();
    const below = document.getElementById('below').getBoundingClientRect();
    const root = document.documentElement;
    return JSON.stringify({
      viewport: [root.clientWidth, window.innerHeight, window.devicePixelRatio],
      canvas: [box.x, box.y, box.width, box.height], below: [below.top, below.height],
      scroll: [root.scrollWidth - root.clientWidth, root.scrollHeight - root.clientHeight],
      smooth: getComputedStyle(document.getElementById('screen')).imageRendering !== 'pixelated',
      turn: !document.getElementById('turn').hidden,
    });
  });
}

async function canvasCentre() {
  const box = await (await page.$('#screen')).boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

async function wheel(deltas) {
  const [x, y] = await canvasCentre();
  await page.mouse.move(x, y);
  for (const deltaY of deltas) await page.mouse.wheel({deltaY});
}

function wheelEvents(mode, deltas) {
  return page.evaluate((mode, deltas) => {
    const canvas = document.getElementById('screen');
    const deltaMode = {line: WheelEvent.DOM_DELTA_LINE, page: WheelEvent.DOM_DELTA_PAGE}[mode];
    for (const deltaY of deltas) canvas.dispatchEvent(new WheelEvent('wheel', {deltaY, deltaMode, bubbles: true, cancelable: true}));
  }, mode, deltas);
}

async function swipe(dy, steps) {
  const [x, y] = await canvasCentre();
  const from = y + dy / 2;
  await page.touchscreen.touchStart(x, from);
  for (let i = 1; i <= steps; ++i) await page.touchscreen.touchMove(x, from - (dy * i) / steps);
  await page.touchscreen.touchEnd();
}

async function screenText(file) {
  const [text, seen] = await page.$eval('#screen-text', (e) => {
    const style = getComputedStyle(e);
    const box = e.getBoundingClientRect();
    const hidden = box.width <= 1 && box.height <= 1 && style.overflow === 'hidden' && style.display !== 'none' &&
      style.visibility !== 'hidden';
    return [e.textContent, hidden && e.getAttribute('aria-live') === 'polite' ? 'hidden-live' : 'seen-or-silent'];
  });
  fs.writeFileSync(file, text);
  return seen;
}

async function copy(file) {
  await page.browserContext().overridePermissions(new URL(page.url()).origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  await page.click('#copy-text');
  await page.waitForFunction(() => document.getElementById('copy-text').textContent !== 'Copy text', {timeout: 5000});
  fs.writeFileSync(file, await page.evaluate(() => navigator.clipboard.readText()));
  return page.$eval('#copy-text', (e) => e.textContent);
}

// Wraps setTimeout and requestAnimationFrame to count the page's calls for ms.
function timers(ms) {
  return page.evaluate((ms) => new Promise((resolve) => {
    const counts = {timers: 0, frames: 0};
    const setTimer = window.setTimeout, askFrame = window.requestAnimationFrame;
    window.setTimeout = function (...args) { counts.timers += 1; return setTimer.apply(this, args); };
    window.requestAnimationFrame = function (...args) { counts.frames += 1; return askFrame.apply(this, args); };
    setTimer(() => {
      window.setTimeout = setTimer;
      window.requestAnimationFrame = askFrame;
      resolve(`${counts.timers} ${counts.frames}`);
    }, ms);
  }), ms);
}

// The canvas read back at each animation frame; a change of picture noted with its time and a
// digest of its dots.
function beats(ms) {
  return page.evaluate((ms) => new Promise((resolve) => {
    const context = document.getElementById('screen').getContext('2d');
    const changes = [];
    let last = -1;
    const end = performance.now() + ms;
    function look(now) {
      const dots = new Uint32Array(context.getImageData(0, 0, 720, 400).data.buffer);
      let digest = 0;
      for (let i = 0; i < dots.length; ++i) digest = (digest * 31 + dots[i]) >>> 0;
      if (digest !== last) changes.push([now, digest]);
      last = digest;
      if (now < end) requestAnimationFrame(look); else resolve(JSON.stringify(changes));
    }
    requestAnimationFrame(look);
  }), ms);
}

// In the background as a tab behind another is, and back: the page's lifecycle frozen and let go
// leaves it hidden; the emulated focus shows it again.
async function hide() {
  const session = await page.createCDPSession();
  await session.send('Page.setWebLifecycleState', {state: 'frozen'});
  await session.send('Page.setWebLifecycleState', {state: 'active'});
  await session.send('Emulation.setFocusEmulationEnabled', {enabled: false});
  await page.waitForFunction(() => document.hidden, {timeout: 5000});
}

async function show() {
  const session = await page.createCDPSession();
  await session.send('Emulation.setFocusEmulationEnabled', {enabled: true});
  await page.waitForFunction(() => !document.hidden, {timeout: 5000});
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
    case 'fit':
      return fit();
    case 'key':
      for (const k of args) await press(k);
      return '';
    case 'wheel':
      await wheel(args.map(Number));
      return '';
    case 'wheelevent':
      await wheelEvents(args[0], args.slice(1).map(Number));
      return '';
    case 'swipe':
      await swipe(Number(args[0]), Number(args[1] || 10));
      return '';
    case 'screentext':
      return screenText(args[0]);
    case 'copy':
      return copy(args[0]);
    case 'timers':
      return timers(Number(args[0]));
    case 'beats':
      return beats(Number(args[0]));
    case 'hide':
      await hide();
      return '';
    case 'show':
      await show();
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
    case 'busy':
      return busy(Number(args[0]));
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
