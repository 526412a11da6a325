// SPDX-License-Identifier: GPL-2.0-or-later
// The page's service worker: it keeps the page's files (the audio worklet's
// module too), so that the page opens with no network once it has been
// visited. The network comes first, so a new build is taken as soon as it is
// there; the kept copy answers when there is none. (The sounds and settings
// are the browser's already.)
'use strict';

const store = 'zummarix-page';
const pageFiles = ['./', 'zummarix.js', 'zummarix.wasm', 'zummarix-dac.wasm', 'manifest.webmanifest',
  'icon-128.png', 'icon-256.png', 'icon-512.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(store).then((cache) => cache.addAll(pageFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => { event.waitUntil(self.clients.claim()); });

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  // The page under any address (?args=, ?adapter=) is the one page.
  const key = request.mode === 'navigate' ? new URL('./', location.href).href : request;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(store).then((cache) => cache.put(key, copy));
    }
    return response;
  }, () => caches.match(key, { ignoreSearch: true }).then((kept) => kept || Response.error())));
});
