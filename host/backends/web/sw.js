// SPDX-License-Identifier: GPL-2.0-or-later
// The page's service worker: it keeps the page's files, so that the page opens with no network once it has been
// visited. The network comes first, so a new build is taken as soon as it is
// there; the kept copy answers when there is none, when the network says no
// (an HTTP error), when it gives something that is not the page's file (a
// captive portal's login page), or when it takes longer than a few seconds.
// (The sounds and settings are the browser's already.)
'use strict';

const store = 'zummarix-page';
const pageFiles = ['./', 'zummarix.js', 'zummarix.wasm', 'manifest.webmanifest',
  'icon-128.png', 'icon-256.png', 'icon-512.png'];
// A network that accepts and never answers must not keep the page from
// opening: after this long the kept copy answers, and for a while after
// that every file comes from the store at once (each one waiting in turn
// would add up), the network still asked for newer copies behind it.
const networkWaitMs = 3000;
const slowNetworkMs = 30000;
let slowUntil = 0;

// What a request expects, by its name: a portal's 200 page must never be
// kept as the program, nor shown in place of the page.
const htmlType = /^text\/html/;
function expectedType(url, navigate) {
  const path = new URL(url).pathname;
  if (navigate || path.endsWith('/') || path.endsWith('.html')) return htmlType;
  if (path.endsWith('.js')) return /^(text|application)\/(javascript|ecmascript|x-javascript)/;
  if (path.endsWith('.wasm')) return /^application\/wasm/;
  if (path.endsWith('.webmanifest')) return /^application\/(manifest\+json|json|octet-stream)/;
  if (path.endsWith('.png')) return /^image\/png/;
  return null;
}

// A whole, good answer from this page's own server, of the type asked for;
// the page itself must be the one that loads the program.
async function isGood(response, url, navigate) {
  if (!response || !response.ok || response.type !== 'basic' || response.redirected) return false;
  if (new URL(response.url || url).origin !== location.origin) return false;
  const type = expectedType(url, navigate);
  if (type && !type.test(response.headers.get('Content-Type') || '')) return false;
  if (type === htmlType && !(await response.clone().text()).includes('<script src="zummarix.js">')) return false;
  return true;
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(store).then((cache) => Promise.all(pageFiles.map(async (name) => {
    const url = new URL(name, location.href).href;
    const response = await fetch(url, { cache: 'no-cache' });
    if (!(await isGood(response, url, name === './'))) throw new Error(name + ' is not the page\'s file');
    await cache.put(url, response);
  }))).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => { event.waitUntil(self.clients.claim()); });

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  const navigate = request.mode === 'navigate';
  // The page under any address (?args=, ?adapter=) is the one page.
  const key = navigate ? new URL('./', location.href).href : request;
  const url = navigate ? key : request.url;
  const kept = caches.match(key, { ignoreSearch: true });
  // The network's answer if it is good (and then kept), else null.
  const fromNetwork = fetch(request).then(async (response) => {
    if (!(await isGood(response, url, navigate))) return { response, good: false };
    const copy = response.clone();
    await caches.open(store).then((cache) => cache.put(key, copy)).catch(() => {});
    slowUntil = 0;
    return { response, good: true };
  }, () => null);
  event.respondWith((async () => {
    const copy = await kept;
    if (copy && Date.now() < slowUntil) {
      event.waitUntil(fromNetwork);
      return copy;
    }
    let timer = 0;
    const late = new Promise((resolve) => { timer = setTimeout(() => resolve('late'), networkWaitMs); });
    const answer = await (copy ? Promise.race([fromNetwork, late]) : fromNetwork);
    clearTimeout(timer);
    if (answer === 'late') {
      slowUntil = Date.now() + slowNetworkMs;
      event.waitUntil(fromNetwork);
      return copy;
    }
    if (answer && answer.good) return answer.response;
    if (copy) return copy;
    return answer ? answer.response : Response.error();
  })());
});
