// Loads pages of a site in headless Chromium, driven over the DevTools protocol on a
// pipe (no network port of its own), and prints one JSON line a page: whether its load
// event came, the images that did not load, and the page's text.
//   node web_check.mjs CHROMIUM BASE-URL PATH...
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [chromium, base, ...paths] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'web-check-'));
const browser = spawn(chromium, ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank'],
  { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
// A browser that stops answering ends the check rather than holding the test.
setTimeout(() => {
  console.error('web_check: the browser did not answer within 5 minutes');
  browser.kill('SIGKILL');
  process.exit(2);
}, 300000).unref();
const toBrowser = browser.stdio[3];
const fromBrowser = browser.stdio[4];

let lastId = 0;
const answers = new Map();
const waiters = [];
let received = '';
fromBrowser.on('data', (chunk) => {
  received += chunk.toString();
  for (let end; (end = received.indexOf('\0')) >= 0;) {
    const message = JSON.parse(received.slice(0, end));
    received = received.slice(end + 1);
    if (message.id !== undefined && answers.has(message.id)) {
      answers.get(message.id)(message);
      answers.delete(message.id);
    } else if (message.method) {
      for (const w of waiters.splice(0)) if (!w(message)) waiters.push(w);
    }
  }
});

function send(method, params = {}, sessionId = undefined) {
  return new Promise((resolve) => {
    const message = { id: ++lastId, method, params };
    if (sessionId) message.sessionId = sessionId;
    answers.set(message.id, resolve);
    toBrowser.write(JSON.stringify(message) + '\0');
  });
}

// The first event of that name for the session, or null after the time allowed.
function eventOf(method, sessionId, ms) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    waiters.push((m) => {
      if (m.method !== method || m.sessionId !== sessionId) return false;
      clearTimeout(timer);
      resolve(m);
      return true;
    });
  });
}

const look = `JSON.stringify({
  broken: Array.from(document.images).filter((i) => !(i.complete && i.naturalWidth > 0)).map((i) => i.src),
  text: document.body ? document.body.innerText : ''})`;

try {
  const { result: { targetId } } = await send('Target.createTarget', { url: 'about:blank' });
  const { result: { sessionId } } = await send('Target.attachToTarget', { targetId, flatten: true });
  await send('Page.enable', {}, sessionId);
  for (const path of paths) {
    const loaded = eventOf('Page.loadEventFired', sessionId, 30000);
    await send('Page.navigate', { url: base + path }, sessionId);
    const event = await loaded;
    const { result } = await send('Runtime.evaluate', { expression: look, returnByValue: true }, sessionId);
    const seen = JSON.parse(result.result.value);
    console.log(JSON.stringify({ path, loaded: event !== null, broken: seen.broken, text: seen.text }));
  }
  await send('Browser.close');
} finally {
  // The profile goes once the browser has ended: until then it may still write there.
  const ended = new Promise((resolve) => {
    if (browser.exitCode !== null || browser.signalCode !== null) resolve();
    else browser.once('exit', resolve);
  });
  const late = setTimeout(() => browser.kill('SIGKILL'), 10000);
  await ended;
  clearTimeout(late);
  rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
}
