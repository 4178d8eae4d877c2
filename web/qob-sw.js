// QOB's service worker: keeps the page's own files so that the page works
// offline once it has been loaded. Each is fetched from the network when it
// can be (so a new build is seen at once) and from the cache when not.
'use strict';

const CACHE = 'qob-page';
const PAGE_FILES = ['index.html', 'qob-page.js', 'qob.js', 'qob.wasm', 'qob-font.hex'];

function isPageFile(url) {
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return false;
  const name = url.pathname.slice(scope.pathname.length);
  return name === '' || PAGE_FILES.includes(name);
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(PAGE_FILES)));
  self.skipWaiting();
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || !isPageFile(url)) return;
  // The page's address carries its parameters; its file is the same.
  const key = url.pathname.endsWith('/') ? new URL('index.html', url) : new URL(url.pathname, url);
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(key, response.clone());
      return response;
    } catch (error) {
      const cached = await cache.match(key);
      if (cached) return cached;
      throw error;
    }
  })());
});
